#include "pe_edit/test_png.h"

#include <zlib.h>

#include <algorithm>

namespace pe_edit::testing {
namespace {

void put_big_endian_u32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// The samples of a pixel of `colour_type`: 1 for grey and palette, 2 for
// grey and alpha, 3 for red, green and blue, 4 with alpha (and for a type
// the format lacks).
std::uint32_t channels(std::uint8_t colour_type) {
  switch (colour_type) {
    case 0:
    case 3:
      return 1;
    case 4:
      return 2;
    case 2:
      return 3;
    default:
      return 4;
  }
}

// The PNG of the IHDR data `header` (and the chunk `palette`, when not
// empty) whose image data are the filtered `rows` compressed by zlib's
// compress; empty when compress fails.
std::vector<std::uint8_t> png_of_rows(std::span<const std::uint8_t> header, std::span<const std::uint8_t> palette,
                                      std::span<const std::uint8_t> rows) {
  std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  const auto append = [&png](const std::vector<std::uint8_t>& chunk) {
    png.insert(png.end(), chunk.begin(), chunk.end());
  };
  append(png_chunk("IHDR", header));
  if (!palette.empty()) append(png_chunk("PLTE", palette));
  std::vector<std::uint8_t> compressed(compressBound(static_cast<uLong>(rows.size())));
  uLongf compressed_size = static_cast<uLongf>(compressed.size());
  if (compress(compressed.data(), &compressed_size, rows.data(), static_cast<uLong>(rows.size())) != Z_OK) return {};
  compressed.resize(compressed_size);
  append(png_chunk("IDAT", compressed));
  append(png_chunk("IEND"));
  return png;
}

}  // namespace

std::vector<std::uint8_t> png_chunk(std::string_view type, std::span<const std::uint8_t> data) {
  std::vector<std::uint8_t> chunk;
  put_big_endian_u32(chunk, static_cast<std::uint32_t>(data.size()));
  chunk.insert(chunk.end(), type.begin(), type.end());
  chunk.insert(chunk.end(), data.begin(), data.end());
  const auto crc = crc32_z(0, chunk.data() + 4, chunk.size() - 4);
  put_big_endian_u32(chunk, static_cast<std::uint32_t>(crc));
  return chunk;
}

std::vector<std::uint8_t> png_file(std::uint32_t width, std::uint32_t height, std::uint8_t bit_depth,
                                   std::uint8_t colour_type, std::uint8_t interlace) {
  std::vector<std::uint8_t> header;
  put_big_endian_u32(header, width);
  put_big_endian_u32(header, height);
  header.insert(header.end(), {bit_depth, colour_type, 0, 0, interlace});
  // Each row: its filter type (0, none), then its samples, all zero.
  constexpr std::uint32_t kLargestWritten = 256;
  const std::uint32_t row_size = 1 + (std::min(width, kLargestWritten) * channels(colour_type) * bit_depth + 7) / 8;
  const std::vector<std::uint8_t> rows(std::size_t{row_size} * std::min(height, kLargestWritten), 0);
  const std::vector<std::uint8_t> palette =
      colour_type == 3 ? std::vector<std::uint8_t>{0, 0, 0} : std::vector<std::uint8_t>{};
  return png_of_rows(header, palette, rows);
}

std::vector<std::uint8_t> rgba_png(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgba) {
  std::vector<std::uint8_t> header;
  put_big_endian_u32(header, width);
  put_big_endian_u32(header, height);
  header.insert(header.end(), {8, 6, 0, 0, 0});
  // Each row: its filter type (0, none), then its samples.
  const std::size_t row_bytes = std::size_t{width} * 4;
  std::vector<std::uint8_t> rows;
  for (std::size_t row = 0; row < height; ++row) {
    rows.push_back(0);
    const auto from = rgba.begin() + static_cast<std::ptrdiff_t>(row * row_bytes);
    rows.insert(rows.end(), from, from + static_cast<std::ptrdiff_t>(row_bytes));
  }
  return png_of_rows(header, {}, rows);
}

}  // namespace pe_edit::testing
