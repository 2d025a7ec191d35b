// Another build's folder, told by the launcher's own mark and removed so
// that a removal cut short still leaves it known.
#pragma once

#include <cstdint>
#include <string_view>

#include "disk/held_folder.h"

namespace portable::extraction {

// The most of a stamp file read to tell the mark.
inline constexpr std::size_t kLongestMarkRead = std::size_t{1} << 20;

// True when the folder carries the launcher's mark: its stamp file (a plain
// file, no link) whose stamp line (find_stamp) gives `stamp` or 0 (the stamp
// a silent run records). Every launcher writes it once a folder is filled,
// those of earlier kits too. False when it cannot be read.
[[nodiscard]] bool carries_mark(disk::Folder& folder, std::uint64_t stamp);

// Removes the folder `name` of `parent` when it carries the mark for
// `stamp`: everything in it but the stamp file first, through held folders
// (disk::remove_tree), then the stamp file, then the folder. A removal cut
// short (a file in use, a killed start) leaves the stamp file, so a later
// start still knows the folder as another build's. Returns false when the
// folder is not (or no longer) marked and nothing was touched.
bool remove_other_build(disk::Folder& parent, std::string_view name, std::uint64_t stamp);

}  // namespace portable::extraction
