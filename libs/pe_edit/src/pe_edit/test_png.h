// Small valid PNG files for the tests: the icon reader checks every chunk
// (IHDR first, an IDAT, IEND last, right CRCs), so a fixture is a real PNG.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace pe_edit::testing {

// One chunk: the data's length, the four-letter `type`, `data`, then the
// CRC-32 of type and data (zlib's crc32).
[[nodiscard]] std::vector<std::uint8_t> png_chunk(std::string_view type, std::span<const std::uint8_t> data = {});

// A PNG of `width` x `height` pixels, every sample 0: its signature, IHDR (the
// given bit depth, colour type and interlace method), a one-colour PLTE for
// colour type 3, one IDAT (the rows compressed by zlib's compress) and IEND.
// Only the data of the first 256 x 256 pixels is written: a larger one is
// for the refusals of a size, which read only its header (rgba_png makes a
// larger PNG that decodes).
[[nodiscard]] std::vector<std::uint8_t> png_file(std::uint32_t width, std::uint32_t height, std::uint8_t bit_depth = 8,
                                                 std::uint8_t colour_type = 6, std::uint8_t interlace = 0);

// A PNG of `width` x `height` pixels of 8-bit red, green, blue and alpha
// (colour type 6) whose samples are `rgba`, rows top to bottom, four bytes a
// pixel: its signature, IHDR, one IDAT and IEND.
[[nodiscard]] std::vector<std::uint8_t> rgba_png(std::uint32_t width, std::uint32_t height,
                                                 std::span<const std::uint8_t> rgba);

}  // namespace pe_edit::testing
