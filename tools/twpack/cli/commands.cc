#include "cli/commands.h"

#include <optional>
#include <utility>

#include "host/path_text.h"
#include "pe_edit/pe_image.h"

namespace twpack {
namespace {

Result<CommandRequest> create_request(const ParsedCommand& parsed) {
  return CommandRequest{CreateRequest{parsed.pack, parsed.quiet}};
}

Result<CommandRequest> build_request(const ParsedCommand& parsed) {
  return CommandRequest{
      BuildCommandRequest{{.pack = parsed.pack,
                           .launcher = parsed.stub.empty() ? windows_build_file("portable_bare.exe") : parsed.stub,
                           .branding = parsed.branding,
                           .stamp = output_stamp(parsed.build_stamp),
                           .subsystem = parsed.subsystem,
                           .project_file = parsed.project_file},
                          parsed.quiet}};
}

Result<CommandRequest> embed_request(const ParsedCommand& parsed) {
  return CommandRequest{EmbedRequest{parsed.launcher, parsed.package, parsed.output, parsed.branding,
                                     output_stamp(parsed.build_stamp), parsed.subsystem, parsed.quiet}};
}

// subsystem and brand: a launcher's copy, edited.
Result<CommandRequest> brand_request(const ParsedCommand& parsed) {
  if (parsed.name == CommandName::kBrand && parsed.branding.icon.empty() && !parsed.branding.has_version_record() &&
      parsed.branding.extract_folder.empty() && !parsed.branding.has_program_start() && !parsed.subsystem_given) {
    return Failure::message(
        "brand needs --icon, a version record option, --extract-folder, --arg, --working-folder, --no-name-rules or "
        "--subsystem");
  }
  std::optional<pe_edit::Subsystem> subsystem;
  if (parsed.subsystem == SubsystemChoice::kConsole) subsystem = pe_edit::Subsystem::kConsole;
  if (parsed.subsystem == SubsystemChoice::kWindows) subsystem = pe_edit::Subsystem::kWindows;
  return CommandRequest{BrandRequest{parsed.launcher, parsed.output, parsed.branding, subsystem,
                                     parsed.subsystem_given && parsed.subsystem == SubsystemChoice::kProgram}};
}

Result<CommandRequest> list_request(const ParsedCommand& parsed) {
  return CommandRequest{ListRequest{parsed.file, parsed.json}};
}

Result<CommandRequest> verify_request(const ParsedCommand& parsed) {
  return CommandRequest{VerifyRequest{parsed.file}};
}

Result<CommandRequest> extract_request(const ParsedCommand& parsed) {
  return CommandRequest{ExtractRequest{parsed.file, parsed.directory}};
}

Result<CommandRequest> cache_request(const ParsedCommand& parsed) {
  if (parsed.cache_action != "prune") {
    return Failure::message("unknown cache action " + parsed.cache_action + " (there is prune)");
  }
  return CommandRequest{CachePruneRequest{parsed.directory, parsed.max_size}};
}

Result<CommandRequest> init_request(const ParsedCommand& parsed) {
  return CommandRequest{InitRequest{parsed.pack.app_dir, parsed.pack.executable,
                                    parsed.output.empty() ? text_path(kProjectFileName) : parsed.output, parsed.force}};
}

constexpr auto kCommands = std::to_array<CommandRow>({
    {CommandName::kBuild,
     "build",
     "APP_DIR --exe RELATIVE_EXE -o OUT.exe [options]",
     "pack a folder into a launcher, with icon and version record",
     "Packs every file below APP_DIR and writes OUT.exe: a copy of the bare launcher (or of\n"
     "LAUNCHER.exe) carrying them as its TWPKG resource, which starts RELATIVE_EXE, with a\n"
     "version record of its own (none of the launcher's names). Sign OUT.exe afterwards.\n"
     "Without APP_DIR, or with --config FILE, the options not given come from a project file\n"
     "(twpack.toml in the current folder; 'twpack init' writes one): its keys are the options'\n"
     "names (folder, exe, output, icon, quality, ...), its paths relative to its own folder.\n",
     {"APP_DIR", ""},
     [](ParsedCommand& command, const std::vector<std::string>& values) {
       command.pack.app_dir = text_path(values[0]);
     },
     build_request},
    {CommandName::kCreate,
     "create",
     "APP_DIR --exe RELATIVE_EXE -o FILE [options]",
     "pack a folder into a package",
     "Packs every file below APP_DIR into FILE, a package the launcher carries.\n",
     {"APP_DIR", ""},
     [](ParsedCommand& command, const std::vector<std::string>& values) {
       command.pack.app_dir = text_path(values[0]);
     },
     create_request},
    {CommandName::kEmbed,
     "embed",
     "LAUNCHER.exe PACKAGE -o OUT.exe [options]",
     "a launcher copy carrying PACKAGE as its TWPKG resource",
     "Writes OUT.exe: a copy of LAUNCHER.exe carrying PACKAGE as its TWPKG resource (RCDATA),\n"
     "replacing one it had. Its files override the built-in ones, and its program path\n"
     "replaces the built-in one. A signature LAUNCHER.exe carried is removed: sign OUT.exe\n"
     "afterwards. Without branding options the launcher's icon and version record stay.\n",
     {"LAUNCHER.exe", "PACKAGE"},
     [](ParsedCommand& command, const std::vector<std::string>& values) {
       command.launcher = text_path(values[0]);
       command.package = text_path(values[1]);
     },
     embed_request},
    {CommandName::kSubsystem,
     "subsystem",
     "LAUNCHER.exe -o OUT.exe [options]",
     "a launcher copy as a console or a windowed launcher",
     "Writes OUT.exe: a copy of LAUNCHER.exe whose image names the subsystem --subsystem gives\n"
     "(required): console, windows, or program for that of the program it starts, which build\n"
     "and embed choose by default.\n"
     "A console launcher waits for its program and ends with its exit status. A signature\n"
     "LAUNCHER.exe carried is removed: sign OUT.exe afterwards.\n",
     {"LAUNCHER.exe", ""},
     [](ParsedCommand& command, const std::vector<std::string>& values) { command.launcher = text_path(values[0]); },
     brand_request},
    {CommandName::kBrand,
     "brand",
     "LAUNCHER.exe -o OUT.exe [options]",
     "a launcher copy with an icon, a version record or a subsystem",
     "Writes OUT.exe: a copy of LAUNCHER.exe with the icon, the version record and the\n"
     "subsystem the options give (at least one), written as build writes them; its packages\n"
     "and build stamp stay. A signature LAUNCHER.exe carried is removed: sign OUT.exe afterwards.\n",
     {"LAUNCHER.exe", ""},
     [](ParsedCommand& command, const std::vector<std::string>& values) { command.launcher = text_path(values[0]); },
     brand_request},
    {CommandName::kList,
     "list",
     "FILE [--json]",
     "what a package or a launcher carries",
     "For a package file or a launcher (its compiled-in package and its TWPKG resource):\n"
     "the file and what it is, the executable path, then per entry: name, raw size,\n"
     "compressed size, digest; then the totals: files, raw and packed size, ratio.\n",
     {"FILE", ""},
     [](ParsedCommand& command, const std::vector<std::string>& values) { command.file = text_path(values[0]); },
     list_request},
    {CommandName::kVerify,
     "verify",
     "FILE",
     "check that the file can start what it carries",
     "Checks that a launcher (or a package file, as a launcher would carry it) can start its\n"
     "application: the whole image is there with nothing after it but a signature, the\n"
     "program path names one of its files, its names stand together in one folder, its\n"
     "image checksum (when it records one) matches its bytes, and every payload decodes\n"
     "to its MD5 digest. Says whether a launcher is signed (the\n"
     "signature is not checked). One line per problem; exit status 0 only when there is none.\n",
     {"FILE", ""},
     [](ParsedCommand& command, const std::vector<std::string>& values) { command.file = text_path(values[0]); },
     verify_request},
    {CommandName::kExtract,
     "extract",
     "FILE DIR",
     "write the files as the launcher would",
     "Writes the files of a package file or a launcher (resource merged over the compiled-in\n"
     "package) below DIR, as the launcher would. Names that would leave DIR are refused.\n",
     {"FILE", "DIR"},
     [](ParsedCommand& command, const std::vector<std::string>& values) {
       command.file = text_path(values[0]);
       command.directory = text_path(values[1]);
     },
     extract_request},
    {CommandName::kCache,
     "cache",
     "prune DIR [--max-size N]",
     "keep a compression cache in bounds",
     "Removes the least recently used entries of the compression cache in DIR (made by\n"
     "create and build with --cache DIR) until the rest take at most N bytes.\n",
     {"prune", "DIR"},
     [](ParsedCommand& command, const std::vector<std::string>& values) {
       command.cache_action = values[0];
       command.directory = text_path(values[1]);
     },
     cache_request},
    {CommandName::kInit,
     "init",
     "APP_DIR [options]",
     "write a project file (twpack.toml) for build",
     "Writes a project file for 'twpack build': twpack.toml in the current folder, or FILE.\n"
     "It names APP_DIR, its program (its only .exe, or --exe), the output (the folder's name\n"
     "with .exe), the product and the extract folder (the folder's name), and lists the other\n"
     "keys commented out.\n"
     "Its paths are relative to its own folder. 'twpack build' beside it builds from it.\n",
     {"APP_DIR", ""},
     [](ParsedCommand& command, const std::vector<std::string>& values) {
       command.pack.app_dir = text_path(values[0]);
     },
     init_request},
});

}  // namespace

std::span<const CommandRow> command_rows() { return kCommands; }

const CommandRow* find_command(std::string_view word) {
  for (const CommandRow& row : kCommands) {
    if (row.word == word) return &row;
  }
  return nullptr;
}

const CommandRow* find_command(CommandName name) {
  for (const CommandRow& row : kCommands) {
    if (row.name == name) return &row;
  }
  return nullptr;
}

}  // namespace twpack
