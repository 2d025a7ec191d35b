// A vendor's icon as an executable carries it: the images of an .ico file,
// or a PNG with the 48, 32 and 16 pixel images scaled from it
// (icon_scaling.h), and the icon group that names them.
//
// An .ico file (integers little-endian):
//   u16 0, u16 1 (icon), u16 count
//   count entries of 16 bytes: u8 width, u8 height (0 means 256), u8 colours,
//     u8 0, u16 planes, u16 bits per pixel, u32 image size, u32 image offset
//   the images: each a PNG or a DIB (BITMAPINFOHEADER, then pixels and mask)
// A PNG file (integers big-endian): the 8-byte signature 89 "PNG" 0D 0A 1A
//   0A, then chunks (u32 length, 4-byte type, the data, u32 CRC-32 of the
//   type and data), the first of them IHDR, then one or more IDAT (the
//   compressed image data), the last IEND (no data). IHDR's data: u32
//   width, u32 height, u8 bit depth, u8 colour type, u8 compression (0), u8
//   filter (0), u8 interlace (0 or 1)
// In an executable each image becomes an RT_ICON resource, and the directory
// an RT_GROUP_ICON resource whose 14-byte entries end in the image's
// resource id instead of its offset.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace pe_edit {

struct IconImage {
  std::array<std::uint8_t, 4> size_and_colours{};  // width, height, colours, 0: as the file has them
  std::uint16_t planes = 0, bits_per_pixel = 0;
  std::vector<std::uint8_t> bytes;
};

// The images of an icon file's bytes `bytes`, whose name `source` the
// messages give. An .ico file's images are taken as they are. A PNG file
// (known by its signature, whatever its name), at most 256 x 256 pixels, is
// itself the first image, of its own size, followed by the images of 48, 32
// and 16 pixels smaller than its larger side (scaled_icon_images); a larger
// one, up to kLargestScaledPng a side, gives a 256-pixel image scaled from it
// in its place (png_size tells the caller, for a note). A PNG,
// alone or inside an .ico, must be sound: IHDR its first chunk, at least one
// IDAT, IEND its last with nothing after it, every chunk within the bytes,
// of a four-letter type, and with the right CRC (zlib's crc32). Fails with a
// one-line message naming `source`: "… is not an icon file: …" when an .ico
// file's directory or an image is malformed, "… is not a valid PNG: …" or
// "… is 5000 x 5000 pixels, …" for a PNG it cannot take ("…: image N is not a
// valid PNG: …" and "…: image N is a PNG of W x H pixels, …" inside an
// .ico), scaled_icon_images' messages for a PNG file whose sound chunks hold
// image data that cannot be decoded, "… is a BMP image, not an icon or PNG"
// (JPEG, GIF, a cursor, a Windows program alike), and "… is not an icon or
// PNG file" for anything else.
[[nodiscard]] portable::Result<std::vector<IconImage>> parse_icon_file(std::span<const std::uint8_t> bytes,
                                                                       std::string_view source);

// The largest side, in pixels, of a PNG file parse_icon_file scales down to
// an icon's 256: its pixels decoded take at most 64 MiB.
inline constexpr std::uint32_t kLargestScaledPng = 4096;

// The width and height the IHDR header of the PNG `bytes` gives;
// std::nullopt when `bytes` is no PNG or its header is not sound.
[[nodiscard]] std::optional<std::array<std::uint32_t, 2>> png_size(std::span<const std::uint8_t> bytes);

// The RT_GROUP_ICON directory of `images`, whose resource ids are
// `first_id`, `first_id + 1`, ….
[[nodiscard]] std::vector<std::uint8_t> icon_group(std::span<const IconImage> images, std::uint16_t first_id);

}  // namespace pe_edit
