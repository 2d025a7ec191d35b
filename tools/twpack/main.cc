// twpack: makes, embeds and inspects the packages the launcher carries.
//
// Exit status: 0 success, 1 the command failed (for verify: an entry does
// not match; for build, embed and create also an output that is one of the
// inputs), 2 the command line was wrong.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#ifdef _WIN32
#include <io.h>
#define isatty _isatty
#else
#include <unistd.h>
#endif

#include "compression_cache.h"
#include "create_package.h"
#include "embed.h"
#include "failure.h"
#include "file_io.h"
#include "inspect.h"
#include "options.h"
#include "output_checks.h"
#include "path_text.h"
#include "text/utf.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFailed = 1;
constexpr int kUsage = 2;

using twpack::Failure;
using twpack::ParsedCommand;
using twpack::Result;
using twpack::Status;

int report_failure(const Failure& failure) {
  std::fprintf(stderr, "twpack: error: %s\n", failure.text().c_str());
  return kFailed;
}

// Prints what a command notes (one line each) and its outcome.
int finish(const std::string& notes, const Status& done) {
  std::fputs(notes.c_str(), stderr);
  return done ? 0 : report_failure(done.failure());
}

twpack::CreateOptions pack_options(const ParsedCommand& command) {
  twpack::CreateOptions options = command.pack;
  options.progress = !command.quiet && isatty(2);
  return options;
}

int run_create(const ParsedCommand& command) {
  const Status created = twpack::create_package(pack_options(command));
  return created ? 0 : report_failure(created.failure());
}

int run_embed(const ParsedCommand& command) {
  const twpack::NamedInput inputs[] = {
      {"the launcher", command.launcher}, {"the package", command.package}, {"the icon", command.branding.icon}};
  if (Status checked = twpack::check_output(command.output, inputs); !checked) return report_failure(checked.failure());
  std::string notes;
  const Status embedded =
      twpack::embed_package(command.launcher, command.package, command.output, command.branding, notes,
                            {.from_content = false, .given = command.build_stamp}, command.subsystem);
  return finish(notes, embedded);
}

int run_build(const ParsedCommand& command) {
  twpack::CreateOptions options = pack_options(command);
  // The output never keeps the launcher's own names.
  twpack::Branding branding = command.branding;
  branding.own_version_record = true;
  const fs::path stub = command.stub.empty() ? twpack::windows_build_file("portable_bare.exe") : command.stub;

  // Everything that can be checked before packing is.
  const twpack::NamedInput inputs[] = {{"the launcher", stub}, {"the icon", command.branding.icon}};
  if (Status checked = twpack::check_output(options.output, inputs, options.app_dir); !checked) {
    return report_failure(checked.failure());
  }
  if (const Status checked_branding = twpack::check_branding(branding); !checked_branding) {
    return report_failure(checked_branding.failure());
  }
  std::error_code exists_error;
  if (!fs::is_regular_file(stub, exists_error)) {
    return report_failure(Failure::message("launcher not found: " + twpack::path_text(stub)));
  }
  const twpack::StampChoice stamp{.from_content = true, .given = command.build_stamp};
  if (const Status launcher = twpack::check_launcher(stub, stamp.rewrites()); !launcher) {
    return report_failure(launcher.failure());
  }

  // The package goes through a short-named file beside the output, so that
  // any output name the file system takes works.
  const fs::path launcher_output = options.output;
  const auto package = twpack::temporary_path_beside(launcher_output);
  if (!package) return report_failure(package.failure());
  options.output = *package;
  options.launcher_output = launcher_output;
  options.stub_size = fs::file_size(stub, exists_error);
  // The program the package starts, whose subsystem the launcher takes.
  std::string program = options.executable;
  std::replace(program.begin(), program.end(), '\\', '/');
  std::string notes;
  Status built;
  {
    const twpack::TemporaryFile tracked(options.output);
    built = twpack::create_package(options);
    if (built) built = twpack::embed_new_package(stub, options.output, launcher_output, branding, notes, stamp, command.subsystem,
                                              options.app_dir / twpack::text_path(program));
    std::error_code ignored;
    fs::remove(options.output, ignored);
  }
  if (!built) {
    // The package file is twpack's own: messages name the output the user gave.
    std::string text = built.failure().text();
    const std::string temporary = twpack::path_text(options.output), shown = twpack::path_text(launcher_output);
    for (std::size_t at = text.find(temporary); at != std::string::npos; at = text.find(temporary, at + shown.size())) {
      text.replace(at, temporary.size(), shown);
    }
    built = Failure::message(std::move(text));
  }
  return finish(notes, built);
}

// subsystem and brand: the launcher's copy, edited.
int run_brand(const ParsedCommand& command) {
  const twpack::NamedInput inputs[] = {{"the launcher", command.launcher}, {"the icon", command.branding.icon}};
  if (Status checked = twpack::check_output(command.output, inputs); !checked) return report_failure(checked.failure());
  std::string notes;
  std::optional<twpack::Subsystem> subsystem;
  if (command.subsystem == twpack::SubsystemChoice::kConsole) subsystem = twpack::Subsystem::kConsole;
  if (command.subsystem == twpack::SubsystemChoice::kWindows) subsystem = twpack::Subsystem::kWindows;
  return finish(notes, twpack::brand_launcher(command.launcher, command.output, command.branding, subsystem, notes));
}

int run_list(const ParsedCommand& command) {
  const Result<twpack::CarriedPackages> carried = twpack::load_carried(command.file);
  if (!carried) return report_failure(carried.failure());
  const auto packages = twpack::read_carried(*carried);
  if (!packages) return report_failure(packages.failure());
  std::fputs(twpack::name_notes(*carried, *packages).c_str(), stderr);
  std::fputs(twpack::list_packages(*carried, *packages, command.json).c_str(), stdout);
  return 0;
}

int run_verify(const ParsedCommand& command) {
  const Result<twpack::CarriedPackages> carried = twpack::load_carried(command.file);
  if (!carried) return report_failure(carried.failure());
  const auto packages = twpack::read_carried(*carried);
  if (!packages) return report_failure(packages.failure());
  std::fputs(twpack::name_notes(*carried, *packages).c_str(), stderr);
  const std::string problems = twpack::verify_packages(*carried, *packages);
  std::fputs((twpack::subsystem_line(*carried) + problems).c_str(), stdout);
  return problems.empty() ? 0 : kFailed;
}

int run_extract(const ParsedCommand& command) {
  const auto carried = twpack::load_carried(command.file);
  if (!carried) return report_failure(carried.failure());
  const Status extracted = twpack::extract_packages(*carried, command.directory);
  if (extracted) return 0;
  // One line per problem, printed as they are.
  std::fputs(extracted.failure().text().c_str(), stderr);
  return kFailed;
}

int run_cache(const ParsedCommand& command) {
  const Result<std::string> pruned = twpack::prune_cache(command.directory, command.max_size);
  if (!pruned) return report_failure(pruned.failure());
  std::fputs(pruned->c_str(), stdout);
  return 0;
}

int run(const std::vector<std::string>& args) {
  const Result<ParsedCommand> parsed = twpack::parse_command_line(args);
  if (!parsed) {
    std::fprintf(stderr, "twpack: %s\n%s", parsed.failure().text().c_str(), twpack::usage_help(args).c_str());
    return kUsage;
  }
  const ParsedCommand& command = *parsed;
  if (command.help) {
    // Bare "twpack" is a wrong command line; asking for help is not.
    const bool asked = !args.empty();
    std::fputs(twpack::help_text(command.name).c_str(), asked ? stdout : stderr);
    return asked ? 0 : kUsage;
  }
  switch (command.name) {
    case twpack::CommandName::kOverview:
      break;
    case twpack::CommandName::kVersion:
      std::printf("twpack %s\n", std::string(twpack::twpack_version()).c_str());
      return 0;
    case twpack::CommandName::kCreate:
      return run_create(command);
    case twpack::CommandName::kBuild:
      return run_build(command);
    case twpack::CommandName::kEmbed:
      return run_embed(command);
    case twpack::CommandName::kList:
      return run_list(command);
    case twpack::CommandName::kVerify:
      return run_verify(command);
    case twpack::CommandName::kExtract:
      return run_extract(command);
    case twpack::CommandName::kSubsystem:
    case twpack::CommandName::kBrand:
      return run_brand(command);
    case twpack::CommandName::kCache:
      return run_cache(command);
  }
  std::fputs(twpack::help_text(twpack::CommandName::kOverview).c_str(), stderr);
  return kUsage;
}

}  // namespace

#ifdef _WIN32
// Windows hands arguments over as UTF-16; everything inside is UTF-8.
int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    const std::u16string_view arg = reinterpret_cast<const char16_t*>(argv[i]);
    // An argument that is not valid UTF-16 keeps a byte that is not valid
    // UTF-8 either, so that a text option refuses it as it would on Linux.
    const auto strict = portable::text::utf16_to_utf8(arg);
    args.push_back(strict ? *strict : portable::text::utf16_to_utf8_lossy(arg) + "\xFF");
  }
  return run(std::move(args));
}
#else
int main(int argc, char** argv) { return run(std::vector<std::string>(argv + 1, argv + argc)); }
#endif
