// The smaller images a PNG icon gets beside itself: 48, 32 and 16 pixels
// square, scaled from the PNG, for the sizes the system shows an icon at (16
// in lists, 32 and 48 on the desktop), where scaling one large PNG down at
// run time looks poor or, on old systems, fails.
//
// The PNG is decoded by libspng (at most kLargestScaledPng pixels a side,
// icon_file.h, its pixels then 64 MiB at most; its ancillary
// chunks held to 1 MiB; its image data must inflate to exactly what its
// pixels take, and an indexed image's pixels must name entries of its
// palette) and scaled by stb_image_resize (Debian's libstb-dev, header-only:
// icon_scaling.cc holds its implementation):
// Mitchell's filter, in sRGB with the colours weighted by alpha, the same
// float code on every host, so that the same PNG gives the same bytes from
// twpack and twpack.exe. A PNG that is not square keeps its proportions: it
// is fitted inside the square, centred, and the rest is transparent.
//
// Each image is a 32-bit DIB, the form every Windows version reads at small
// sizes (integers little-endian):
//   BITMAPINFOHEADER: u32 40, i32 width, i32 height doubled (the colour
//     pixels, then the mask), u16 planes 1, u16 bits per pixel 32, u32 0
//     (BI_RGB), u32 the bytes of pixels and mask, then four u32 0
//   the pixels: blue, green, red, alpha (not premultiplied), bottom row first
//   the AND mask: 1 bit a pixel, the first pixel in the top bit, 1 where the
//     pixel is mostly transparent (alpha below 128), each row padded to 4
//     bytes, bottom row first
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "pe_edit/icon_file.h"
#include "platform/result.h"

namespace pe_edit {

// The sizes, in pixels, of the images a PNG icon gets beside itself, largest
// first.
inline constexpr std::array<std::uint32_t, 3> kScaledIconSizes = {48, 32, 16};
// The largest icon image, in pixels a side: what a larger PNG is scaled to.
inline constexpr std::uint32_t kLargestIconSize = 256;

// The images of `kScaledIconSizes` smaller than the larger side of the PNG
// `png` (whose chunks and size parse_icon_file has checked: at most
// kLargestScaledPng pixels a side), largest first, each a DIB with its group
// entry's fields (width and height, 0 for 256, planes 1, 32 bits per pixel);
// none for a PNG of 16 pixels. A PNG larger than 256 pixels a side gets one
// of kLargestIconSize pixels first, which takes its place in the icon.
// The PNG is decoded even then, so a PNG whose image data cannot be read is
// refused whatever its size. Fails with one line naming `source`: "… is not
// a PNG that can be decoded: …" (libspng's reason, or the image data's or
// the palette's fault) or "… could not be scaled to N x N pixels".
//
// What it returns owns its bytes; the decoders are freed before it returns
// (through a unique_ptr with spng_ctx_free, stb_image_resize's working
// memory by stb itself), on failure too.
[[nodiscard]] portable::Result<std::vector<IconImage>> scaled_icon_images(std::span<const std::uint8_t> png,
                                                                          std::string_view source);

}  // namespace pe_edit
