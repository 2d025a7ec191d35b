// What each command is asked to do, checked: parse_command_line yields what
// the user typed (a ParsedCommand); command_request turns it into the
// request of its command alone, so that a field another command reads
// cannot be set, and the checks that belong to one command are made there.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "cli/options.h"
#include "copy/branding.h"
#include "copy/build.h"
#include "copy/embed.h"
#include "host/failure.h"
#include "pack/create_package.h"
#include "pe_edit/pe_image.h"

namespace twpack {

struct HelpRequest {  // "--help" or nothing: the help of `name`
  CommandName name = CommandName::kOverview;
};
struct VersionRequest {};
struct CreateRequest {
  CreateOptions pack;
  bool quiet = false;  // no progress line, no summary line
};
struct BuildCommandRequest {
  BuildRequest build;  // the launcher: --stub, else the bare launcher beside twpack
  bool quiet = false;
};
struct EmbedRequest {
  std::filesystem::path launcher, package, output;
  Branding branding;
  StampChoice stamp;
  SubsystemChoice subsystem = SubsystemChoice::kProgram;
  bool quiet = false;
};
struct BrandRequest {  // brand and subsystem
  std::filesystem::path launcher, output;
  Branding branding;
  std::optional<pe_edit::Subsystem> subsystem;  // none keeps the launcher's
  bool subsystem_of_program = false;            // --subsystem program: that of the program it starts
};
struct ListRequest {
  std::filesystem::path file;
  bool json = false;
};
struct VerifyRequest {
  std::filesystem::path file;
};
struct ExtractRequest {
  std::filesystem::path file, directory;
};
struct InitRequest {
  std::filesystem::path app_dir;
  std::string executable;        // empty: the folder's only .exe
  std::filesystem::path output;  // the project file to write
  bool force = false;            // replace one there
};
struct CachePruneRequest {
  std::filesystem::path directory;
  std::uint64_t max_size = 0;
};

using CommandRequest =
    std::variant<HelpRequest, VersionRequest, CreateRequest, BuildCommandRequest, EmbedRequest, BrandRequest,
                 ListRequest, VerifyRequest, ExtractRequest, CachePruneRequest, InitRequest>;

// The request of `parsed`'s command. Fails with the one-line usage error
// (without "twpack: ") of a check only its command makes: "brand needs
// --icon, a version record option, --extract-folder or --subsystem",
// "unknown cache action
// {action} (there is prune)".
[[nodiscard]] Result<CommandRequest> command_request(const ParsedCommand& parsed);

}  // namespace twpack
