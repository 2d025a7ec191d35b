// Command lines by Windows' rules: splitting the launcher's own, and building
// the one that starts the application.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace portable::launcher {

// `program` in double quotes, then each argument separated by a blank and
// quoted where it must be, so that split_command_line gives back exactly
// `program` and `arguments`, and so does the C runtime's own parser. A
// program name cannot carry a double quote (the program-name rules have no
// escape for it); Windows paths never do.
[[nodiscard]] std::u16string build_command_line(std::u16string_view program,
                                                const std::vector<std::u16string>& arguments);

// Splits a command line by Windows' rules: the program name first (quotes
// toggle, nothing is escaped), then the arguments (backslashes escape a
// double quote in runs, a doubled quote inside quotes is a literal quote).
// Only space and tab separate.
[[nodiscard]] std::vector<std::u16string> split_command_line(std::u16string_view command_line);

// One argument as it must stand on a command line: unchanged when it is not
// empty and holds no blank, tab or double quote; else in double quotes with
// backslashes doubled before a quote and at the end, and quotes escaped.
[[nodiscard]] std::u16string quote_argument(std::u16string_view argument);

}  // namespace portable::launcher
