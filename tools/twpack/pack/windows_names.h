// The names of an application folder's files as Windows would hold them.
// A tree made on Linux may hold names that the launcher refuses, and pairs
// that Windows cannot keep apart.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "host/failure.h"

namespace twpack {

// The name a package stores for the file at `relative` (a path relative to
// the application folder): ".\" followed by its components with '\'
// between them, their bytes as the system gives them (UTF-8 where they are
// text; not checked).
[[nodiscard]] std::string stored_entry_name(const std::filesystem::path& relative);

// Fails with one line naming every file of `relative_files` (paths relative
// to the application folder, in the order given) that the launcher cannot
// write. First, "; " between them, each of the launcher's own names that a
// first component takes (portable::package::reserved_name), as "`meta.toml`
// is the launcher's own file name; rename it in the folder" (and a fitting
// reason for its short name and the name it is written as first); then
// "names Windows cannot hold: " and, ", " between them: a name the launcher
// refuses otherwise (portable::package::is_storable_name), a file name
// holding a backslash (Linux allows one), two names that Windows takes for
// one (they differ only in letter case as the system compares names), and a
// name that is a file and also a folder of another file (the launcher's own
// portable::package::find_name_conflicts), past five the first five and
// " and N more"; succeeds when there is none. Control characters in names are
// shown as \xNN, so the line stays one line.
[[nodiscard]] Status check_windows_names(const std::vector<std::filesystem::path>& relative_files);

}  // namespace twpack
