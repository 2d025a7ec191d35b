#include "cli/requests.h"

#include <utility>

#include "host/path_text.h"

namespace twpack {

Result<CommandRequest> command_request(const ParsedCommand& parsed) {
  if (parsed.help) return CommandRequest{HelpRequest{parsed.name}};
  switch (parsed.name) {
    case CommandName::kOverview:
      return CommandRequest{HelpRequest{parsed.name}};
    case CommandName::kVersion:
      return CommandRequest{VersionRequest{}};
    case CommandName::kCreate:
      return CommandRequest{CreateRequest{parsed.pack, parsed.quiet}};
    case CommandName::kBuild:
      return CommandRequest{
          BuildCommandRequest{{.pack = parsed.pack,
                               .launcher = parsed.stub.empty() ? windows_build_file("portable_bare.exe") : parsed.stub,
                               .branding = parsed.branding,
                               .stamp = output_stamp(parsed.build_stamp),
                               .subsystem = parsed.subsystem,
                               .project_file = parsed.project_file},
                              parsed.quiet}};
    case CommandName::kEmbed:
      return CommandRequest{EmbedRequest{parsed.launcher, parsed.package, parsed.output, parsed.branding,
                                         output_stamp(parsed.build_stamp), parsed.subsystem, parsed.quiet}};
    case CommandName::kSubsystem:
    case CommandName::kBrand: {
      if (parsed.name == CommandName::kBrand && parsed.branding.icon.empty() && !parsed.branding.has_version_record() &&
          parsed.branding.extract_folder.empty() && !parsed.branding.has_program_start() && !parsed.subsystem_given) {
        return Failure::message(
            "brand needs --icon, a version record option, --extract-folder, --arg, --working-folder,"
            " --no-name-rules or --subsystem");
      }
      std::optional<pe_edit::Subsystem> subsystem;
      if (parsed.subsystem == SubsystemChoice::kConsole) subsystem = pe_edit::Subsystem::kConsole;
      if (parsed.subsystem == SubsystemChoice::kWindows) subsystem = pe_edit::Subsystem::kWindows;
      return CommandRequest{BrandRequest{parsed.launcher, parsed.output, parsed.branding, subsystem,
                                         parsed.subsystem_given && parsed.subsystem == SubsystemChoice::kProgram}};
    }
    case CommandName::kList:
      return CommandRequest{ListRequest{parsed.file, parsed.json}};
    case CommandName::kVerify:
      return CommandRequest{VerifyRequest{parsed.file}};
    case CommandName::kExtract:
      return CommandRequest{ExtractRequest{parsed.file, parsed.directory}};
    case CommandName::kCache:
      if (parsed.cache_action != "prune") {
        return Failure::message("unknown cache action " + parsed.cache_action + " (there is prune)");
      }
      return CommandRequest{CachePruneRequest{parsed.directory, parsed.max_size}};
    case CommandName::kInit:
      return CommandRequest{InitRequest{parsed.pack.app_dir, parsed.pack.executable,
                                        parsed.output.empty() ? text_path(kProjectFileName) : parsed.output,
                                        parsed.force}};
  }
  return CommandRequest{HelpRequest{CommandName::kOverview}};
}

}  // namespace twpack
