// twpack's commands, one row each: the word typed, the usage and help
// texts, the positional arguments and where they go, and the function that
// makes the command's request (cli/requests.h) of its parsed command line.
// A command is its CommandName, its row here, its request in requests.h and
// the run_command in main.cc that the request's type selects (a request
// without one does not compile).
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/options.h"
#include "cli/requests.h"
#include "host/failure.h"

namespace twpack {

// The bit of `name` in a set of commands (an option's): one bit per name.
[[nodiscard]] constexpr unsigned command_bit(CommandName name) { return 1u << static_cast<unsigned>(name); }

struct CommandRow {
  CommandName name;
  std::string_view word;                       // as typed: "create"
  std::string_view synopsis;                   // after "twpack WORD"
  std::string_view summary;                    // the overview's line
  std::string_view description;                // the help's paragraph, whole lines
  std::array<std::string_view, 2> positional;  // names of the positional arguments, in order ("" ends them)
  // Stores the positional arguments (as many as `positional` names) in the
  // command's fields.
  void (*take_positional)(ParsedCommand& command, const std::vector<std::string>& values);
  // The command's request of `parsed` (its own fields only); fails with the
  // usage error of a check only this command makes.
  Result<CommandRequest> (*request)(const ParsedCommand& parsed);
};

// Every command's row, in the overview's order (kOverview and kVersion have
// none).
[[nodiscard]] std::span<const CommandRow> command_rows();

// The row of the command typed `word`, or of `name`; nullptr when none has it.
[[nodiscard]] const CommandRow* find_command(std::string_view word);
[[nodiscard]] const CommandRow* find_command(CommandName name);

}  // namespace twpack
