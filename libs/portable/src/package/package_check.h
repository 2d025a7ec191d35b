// What a launcher would make of a package before it runs: the checks a tool
// makes so that it passes nothing the launcher refuses or writes wrongly.
// The names are judged by the launcher's own reader and merge
// (load_package_from); this adds what only a whole decode shows.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "package/package.h"

namespace portable::package {

// Succeeds when the launcher would write `entry` as stored; else fails with
// why, as a short text: "digest is not 32 lower-case hexadecimal digits",
// "payload does not decode", or "content digest {actual} differs from
// {stored}" (the stored one with invalid UTF-8 replaced). Decodes the whole
// payload.
[[nodiscard]] Status check_entry(const PackageEntry& entry);

// Succeeds when an entry of `merged` has the key of its executable path
// (without the blanks around it); else fails with "program path {path}
// names no file of the package" ({path} as text::shown_text shows it), or
// "its program path is empty: it names no program to start" when that is
// empty or blank.
[[nodiscard]] Status check_program_path(const Package& merged);

// Succeeds when a launcher whose compiled-in package is `compiled` and
// whose TWPKG resource is `resource` (empty: none) would run; else fails
// with why, as one text: the launcher's own failure text when
// load_package_from refuses the pair (with the reader's reason when the
// resource alone is not a package) or when the merged package carries no
// application (carries_no_application), else check_program_path's of the
// merged package.
[[nodiscard]] Status check_launcher_runs(std::span<const std::uint8_t> resource,
                                         std::span<const std::uint8_t> compiled);

// Every reason a launcher whose compiled-in package is `compiled` and whose
// TWPKG resource is `resource` (empty: none) would refuse to run or would
// not write its files as stored, one text each: check_launcher_runs', then
// "{name}: {check_entry's}" per merged entry ({name} as text::shown_text
// shows it). Empty when there is none.
[[nodiscard]] std::vector<std::string> launcher_package_problems(std::span<const std::uint8_t> resource,
                                                                 std::span<const std::uint8_t> compiled);

}  // namespace portable::package
