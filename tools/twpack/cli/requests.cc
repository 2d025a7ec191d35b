#include "cli/requests.h"

#include "cli/commands.h"

namespace twpack {

Result<CommandRequest> command_request(const ParsedCommand& parsed) {
  if (parsed.help) return CommandRequest{HelpRequest{parsed.name}};
  if (parsed.name == CommandName::kVersion) return CommandRequest{VersionRequest{}};
  const CommandRow* const row = find_command(parsed.name);
  if (row == nullptr) return CommandRequest{HelpRequest{CommandName::kOverview}};
  return row->request(parsed);
}

}  // namespace twpack
