#include "extraction/other_build.h"

#include <memory>
#include <string>
#include <vector>

#include "disk/remove_tree.h"
#include "extraction/stamp_file.h"
#include "text/unicode.h"
#include "text/utf.h"

namespace portable::extraction {

bool carries_mark(disk::Folder& folder, std::uint64_t stamp) {
  const auto facts = folder.inspect(kStampFileName);
  if (!facts || facts->kind != disk::EntryKind::kFile) return false;
  auto file = folder.open_file(kStampFileName);
  if (!file) return false;
  std::string text;
  std::vector<std::uint8_t> buffer(std::size_t{64} * 1024);
  while (text.size() < kLongestMarkRead) {
    const auto read = (*file)->read(buffer);
    if (!read) return false;
    if (*read == 0) break;
    text.append(reinterpret_cast<const char*>(buffer.data()), *read);
  }
  if (!text::is_valid_utf8(text)) return false;
  const auto found = find_stamp(text);
  return found && (*found == stamp || *found == 0);
}

bool remove_other_build(disk::Folder& parent, std::string_view name, std::uint64_t stamp) {
  {
    auto folder = parent.open_folder(name, false);
    if (!folder || !carries_mark(**folder, stamp)) return false;
    const auto entries = (*folder)->list();
    if (!entries) return true;
    bool emptied = true;
    for (const disk::Entry& entry : *entries) {
      if (text::to_lower(entry.name) == kStampFileName) continue;
      if (!disk::remove_tree(**folder, entry.name)) emptied = false;
    }
    // The mark goes last, and only from an empty folder.
    if (!emptied || !(*folder)->remove(kStampFileName)) return true;
  }
  (void)parent.remove(name);
  return true;
}

}  // namespace portable::extraction
