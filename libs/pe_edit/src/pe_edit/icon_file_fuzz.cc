// Fuzz target: any bytes as an --icon file, PNG or .ico, through what build
// and brand do with one: parse_icon_file (the chunk checks, libspng's
// decoding within an icon's limits, the smaller images scaled from a PNG)
// and the icon group made of its images. A refusal is one line; an accepted
// file gives at least one image and a group entry for each, and the same
// bytes twice (no pixel comes from memory the decoder did not write). Seeds:
// small PNG files of each colour type, one interlaced, one with a palette,
// and .ico files holding a DIB and a PNG.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "pe_edit/icon_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  const auto images = pe_edit::parse_icon_file(bytes, "app.ico");
  if (!images) {
    if (images.failure().text().find('\n') != std::string::npos) __builtin_trap();
    return 0;
  }
  if (images->empty() || images->size() > 0xFFFF) __builtin_trap();
  const std::vector<std::uint8_t> group = pe_edit::icon_group(*images, 1);
  if (group.size() != 6 + 14 * images->size()) __builtin_trap();
  const auto again = pe_edit::parse_icon_file(bytes, "app.ico");
  if (!again || again->size() != images->size()) __builtin_trap();
  for (std::size_t i = 0; i < images->size(); ++i) {
    if ((*again)[i].bytes != (*images)[i].bytes) __builtin_trap();
  }
  return 0;
}
