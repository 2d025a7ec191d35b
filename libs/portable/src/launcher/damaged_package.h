// What a start says when its own package cannot give every file: the
// download is damaged, and only a new copy mends it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace portable::launcher {

// "{exe_name} is damaged: download it again ({first} cannot be unpacked)",
// or "({first} and {n} more files cannot be unpacked)" for more than one;
// `exe_name` is the launcher's file name (UTF-8), "the launcher" when empty;
// `damaged` holds the entries' names as stored (not empty). Names show as
// text::shown_text gives them, so the line stays one line.
[[nodiscard]] std::string damaged_package_text(std::string_view exe_name, const std::vector<std::string>& damaged);

// "{exe_name} is damaged: download it again (its packed files do not match
// their check)": the line for packages whose recorded check fails, found
// before anything is written. `exe_name` as above.
[[nodiscard]] std::string damaged_download_text(std::string_view exe_name);

}  // namespace portable::launcher
