// Removing a folder with everything in it through held folders
// (held_folder.h), so that no folder swapped for a link mid-way can take a
// deletion outside it.
#pragma once

#include <string_view>

#include "disk/held_folder.h"

namespace portable::disk {

// How deep remove_tree goes; folders below stay (each level holds a handle).
inline constexpr int kDeepestRemoval = 256;

// Removes the entry `name` of `parent` with everything below it, entry by
// entry: a file or a link goes itself (never what a link points to, and a
// link is never entered); a folder is held, emptied the same way, let go
// and removed. A read-only file is made writable first unless it has other
// names or is a link (Folder::make_writable refuses; it then stays, its
// attributes untouched). Goes on past failures and leaves what it could not
// remove; fails with the first failure. Nothing standing there is success.
[[nodiscard]] Status remove_tree(Folder& parent, std::string_view name);

// Removes everything in `folder` as remove_tree does, the folder itself
// staying. Fails with the first failure, the rest tried all the same.
[[nodiscard]] Status empty_folder(Folder& folder);

}  // namespace portable::disk
