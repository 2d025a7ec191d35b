// twpack's commands, run from the command line: the platform's entry point
// (main_posix.cc, main_win.cc) hands the arguments over as UTF-8.
#pragma once

#include <string>
#include <vector>

namespace twpack {

// Runs the command `args` names (the arguments after the program's name)
// and returns the exit status. `error_is_terminal` says whether standard
// error is a terminal, where progress may be shown.
[[nodiscard]] int run(const std::vector<std::string>& args, bool error_is_terminal);

}  // namespace twpack
