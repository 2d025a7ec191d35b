// Fuzz target: any text as a project file, through the code of
// `twpack build --config twpack.toml`: the command line parsed, the text
// applied (apply_project_text, as apply_project_file does once it has read
// at most 1 MiB), and the request made of what it gives. A refusal is one
// line that holds no NUL; the same text gives the same answer twice. Seeds:
// the file init writes, each key's kinds of value, and nesting near the
// limit.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "cli/options.h"
#include "cli/project_file.h"
#include "cli/requests.h"

namespace {

// What a run gives: the failure's text, or empty.
std::string answer(const twpack::ParsedCommand& command, std::string_view text) {
  const auto applied = twpack::apply_project_text(command, "twpack.toml", text);
  if (!applied) return applied.failure().text();
  const auto request = twpack::command_request(*applied);
  return request ? std::string() : request.failure().text();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (std::size_t{1} << 20)) return 0;  // read_file refuses it first
  static const auto command = twpack::parse_command_line({"build", "--config", "twpack.toml"});
  if (!command) __builtin_trap();
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string first = answer(*command, text);
  if (first.find('\n') != std::string::npos || first.find('\0') != std::string::npos) __builtin_trap();
  if (answer(*command, text) != first) __builtin_trap();
  return 0;
}
