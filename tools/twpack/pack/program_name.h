// The program a package starts: its entry name from --exe, the file it
// names in another letter case, and what to suggest when --exe names no
// file.
#pragma once

#include <filesystem>
#include <optional>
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

// The one file below `app_dir` whose path ('/' between components) is
// `given` in another letter case, as Windows would find it; std::nullopt
// when there is none, several, or the folder cannot be listed.
[[nodiscard]] std::optional<std::string> same_name_in_another_case(const std::filesystem::path& app_dir,
                                                                   const WalkOptions& walk, const std::string& given);

// What to give --exe instead of `given` (a path below `app_dir`, '/'
// between components; empty when none was given), for the message that it
// is missing or names no file (one in another letter case is taken:
// same_name_in_another_case): "; the folder's only program is {it}: --exe
// {it}", else the folder's programs (the first 8, in name order) with the
// one nearest to `given` suggested when one is near; empty when the folder
// cannot be listed or holds no program.
[[nodiscard]] std::string program_hint(const std::filesystem::path& app_dir, const WalkOptions& walk,
                                       const std::string& given);

}  // namespace twpack
