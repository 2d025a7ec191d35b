// The program a package starts: its entry name from --exe, and what to
// suggest when --exe names no file.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "host/failure.h"
#include "pack/folder_walk.h"

namespace twpack {

// The package's entry name (".\dir\App.exe") of the program `given`
// (--exe): a path relative to `app_dir`, or an absolute one inside it,
// with '/' or '\' between components. Fails with "--exe must be a path
// inside the folder: {given}" for one that leaves the folder (or is empty).
[[nodiscard]] Result<std::string> program_entry_name(const std::filesystem::path& app_dir, std::string_view given);

// What to give --exe instead of `given` (a path below `app_dir`, '/'
// between components; empty when none was given), for the message that it
// is missing or names no file: "; did you mean --exe {file}? (letter case
// matters here)" for the file whose name differs only in letter case
// (Windows would take it), else "; the folder's only program is {it}: --exe
// {it}", else the folder's programs (the first 8, in name order) with the
// one nearest to `given` suggested when one is near; empty when the folder
// cannot be listed or holds no program.
[[nodiscard]] std::string program_hint(const std::filesystem::path& app_dir, const WalkOptions& walk,
                                       const std::string& given);

}  // namespace twpack
