/*
 * Finds the extract folder slot in a launcher's compiled-in section by stepping on from the build
 * stamp, and reads or rewrites it in place. Reading and writing share extract_folder_slot_offset,
 * which checks length and prefix before either touches the bytes; the option check is separate and
 * must come before a write.
 */
#include "copy/extract_folder_slot.h"

#include <algorithm>

#include "copy/build_stamp.h"
#include "extraction/extract_folder.h"
#include "pe_edit/little_endian.h"
#include "text/shown_text.h"

namespace twpack {

using portable::extraction::kExtractFolderPrefix;
using portable::extraction::kExtractFolderSlotLength;

Result<std::size_t> extract_folder_slot_offset(std::span<const std::uint8_t> section) {
  const auto no_slot = [] {
    return Failure::message("it has no extract folder slot after its build stamp (a launcher of an older kit)");
  };
  const auto stamp = stamp_line_offset(section);
  if (!stamp) return no_slot();
  // Rounds the stamp line's end up to a multiple of 8: an end at 100 gives 104, and 104 stays 104.
  const std::size_t slot = (*stamp + kStampLineLength + 7) / 8 * 8;
  // The first test guards the second: with `slot` past the end, the unsigned subtraction would
  // wrap to a huge number.
  if (slot > section.size() || section.size() - slot < 8 + kExtractFolderSlotLength) return no_slot();
  if (pe_edit::u64_at(section, slot) != kExtractFolderSlotLength) return no_slot();
  const std::size_t text = slot + 8;
  if (!std::string_view(reinterpret_cast<const char*>(section.data() + text), kExtractFolderSlotLength)
           .starts_with(kExtractFolderPrefix)) {
    return no_slot();
  }
  return text;
}

std::optional<std::string> carried_extract_folder(std::span<const std::uint8_t> section) {
  const auto offset = extract_folder_slot_offset(section);
  if (!offset) return std::nullopt;
  const auto folder = portable::extraction::extract_folder_in_slot(
      std::string_view(reinterpret_cast<const char*>(section.data() + *offset), kExtractFolderSlotLength));
  if (!folder || folder->empty()) return std::nullopt;
  return *folder;
}

Status set_extract_folder(pe_edit::PeImage& image, std::string_view name) {
  const auto section = pe_edit::section_bytes(image, kCompiledSection);
  if (!section) return Failure::message("it has no compiled-in package");
  const auto offset = extract_folder_slot_offset(*section);
  if (!offset) return offset.failure();
  const std::string slot = portable::extraction::extract_folder_slot(name);
  // `section` views the image's own bytes, so this copy changes the image itself.
  std::copy(slot.begin(), slot.end(), section->begin() + static_cast<std::ptrdiff_t>(*offset));
  return {};
}

Status check_extract_folder_option(std::string_view name) {
  if (Status checked = portable::extraction::check_extract_folder(name); !checked) {
    return Failure::message("--extract-folder " + portable::text::shown_text(name) + ": " + checked.failure().text());
  }
  return {};
}

}  // namespace twpack
