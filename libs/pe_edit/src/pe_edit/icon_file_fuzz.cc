// Fuzz target: any bytes as an --icon file, PNG or .ico, through what build
// and brand do with one: parse_icon_file (the chunk checks, libspng's
// decoding within an icon's limits, the smaller images scaled from a PNG)
// and the icon group made of its images. A refusal is one line; an accepted
// file gives at least one image and a group entry for each, and the same
// bytes twice (no pixel comes from memory the decoder did not write). Seeds:
// small PNG files of each colour type, one interlaced, one with a palette,
// and .ico files holding a DIB and a PNG. A PNG file is tried also with
// each chunk's CRC made right, so that mutations reach the decoder past the
// chunk checks.
#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "pe_edit/icon_file.h"

namespace {

void check(std::span<const std::uint8_t> bytes) {
  const auto images = pe_edit::parse_icon_file(bytes, "app.ico");
  if (!images) {
    if (images.failure().text().find('\n') != std::string::npos) __builtin_trap();
    return;
  }
  if (images->empty() || images->size() > 0xFFFF) __builtin_trap();
  const std::vector<std::uint8_t> group = pe_edit::icon_group(*images, 1);
  if (group.size() != 6 + 14 * images->size()) __builtin_trap();
  const auto again = pe_edit::parse_icon_file(bytes, "app.ico");
  if (!again || again->size() != images->size()) __builtin_trap();
  for (std::size_t i = 0; i < images->size(); ++i) {
    if ((*again)[i].bytes != (*images)[i].bytes) __builtin_trap();
  }
}

// `png` with the CRC of each chunk it holds whole made right.
std::vector<std::uint8_t> with_right_crcs(std::span<const std::uint8_t> png) {
  std::vector<std::uint8_t> fixed(png.begin(), png.end());
  for (std::size_t at = 8; fixed.size() - at >= 12;) {
    const std::uint32_t length = std::uint32_t{fixed[at]} << 24 | std::uint32_t{fixed[at + 1]} << 16 |
                                 std::uint32_t{fixed[at + 2]} << 8 | fixed[at + 3];
    if (fixed.size() - at - 12 < length) break;
    const auto crc = static_cast<std::uint32_t>(crc32_z(0, fixed.data() + at + 4, std::size_t{length} + 4));
    for (int i = 0; i < 4; ++i) fixed[at + 8 + length + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
    at += 12 + std::size_t{length};
  }
  return fixed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  check(bytes);
  constexpr std::uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (size >= 8 && std::equal(kSignature, kSignature + 8, data)) check(with_right_crcs(bytes));
  return 0;
}
