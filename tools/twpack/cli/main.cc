// twpack: makes, embeds and inspects the packages the launcher carries.
//
// Exit status: 0 success, 1 the command failed (for verify: the file would
// not start or an entry does not match; for build, embed and create also an
// output that is one of the inputs), 2 the command line was wrong.
#include "cli/main.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cli/options.h"
#include "cli/summary_line.h"
#include "copy/build.h"
#include "copy/embed.h"
#include "copy/launcher_copy.h"
#include "host/failure.h"
#include "host/file_io.h"
#include "host/file_system.h"
#include "host/output_checks.h"
#include "host/path_text.h"
#include "inspect/inspect.h"
#include "pack/compression_cache.h"
#include "pack/create_package.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFailed = 1;
constexpr int kUsage = 2;

using twpack::Failure;
using twpack::ParsedCommand;
using twpack::Result;
using twpack::Status;

bool progress_allowed = false;  // standard error is a terminal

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
  options.progress = !command.quiet && progress_allowed;
  return options;
}

// Seconds since `start`, for the summary line.
double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Prints the line saying what was made, unless --quiet.
void print_summary(const ParsedCommand& command, const std::string& line) {
  if (!command.quiet) std::fputs(line.c_str(), stdout);
}

int run_create(const ParsedCommand& command) {
  const auto start = std::chrono::steady_clock::now();
  twpack::PackageTotals totals;
  const Status created = twpack::create_package(pack_options(command), &totals);
  if (!created) return report_failure(created.failure());
  print_summary(command, twpack::summary_line(twpack::path_text(command.pack.output), totals.files, totals.content_size,
                                              totals.package_size, std::nullopt, seconds_since(start)));
  return 0;
}

int run_embed(const ParsedCommand& command) {
  const auto start = std::chrono::steady_clock::now();
  auto prepared = twpack::prepare_embed(command.launcher, command.package, command.output, command.branding,
                                        twpack::output_stamp(command.build_stamp), command.subsystem);
  if (!prepared) return report_failure(prepared.failure());
  const std::size_t files = prepared->files;
  const std::uint64_t content_size = prepared->content_size;
  const auto launcher =
      prepared->subsystem ? prepared->subsystem : pe_edit::pe_subsystem(prepared->launcher.image.file);
  twpack::CopyPlan plan = twpack::embed_plan(*prepared);
  std::string notes = twpack::copy_notes(plan);
  const auto written = twpack::write_launcher_copy(std::move(plan), command.output);
  if (written) notes += twpack::exe_ending_warning(command.output);
  if (const int status = finish(notes, written ? Status() : Status(written.failure())); status != 0) return status;
  print_summary(command, twpack::summary_line(twpack::path_text(command.output), files, content_size, *written,
                                              launcher, seconds_since(start)));
  return 0;
}

int run_build(const ParsedCommand& command) {
  const auto start = std::chrono::steady_clock::now();
  twpack::BuildRequest request{
      .pack = pack_options(command),
      .launcher = command.stub.empty() ? twpack::windows_build_file("portable_bare.exe") : command.stub,
      .branding = command.branding,
      .stamp = twpack::output_stamp(command.build_stamp),
      .subsystem = command.subsystem};
  auto prepared = twpack::prepare_build(std::move(request));
  if (!prepared) return report_failure(prepared.failure());
  const auto launcher =
      prepared->subsystem ? prepared->subsystem : pe_edit::pe_subsystem(prepared->launcher.image.file);
  std::string notes;
  const auto built = twpack::build_launcher(std::move(prepared).value(), notes);
  if (built) notes += twpack::exe_ending_warning(command.pack.output);
  if (const int status = finish(notes, built ? Status() : Status(built.failure())); status != 0) return status;
  print_summary(command, twpack::summary_line(twpack::path_text(command.pack.output), built->files, built->content_size,
                                              built->output_size, launcher, seconds_since(start)));
  return 0;
}

// subsystem and brand: the launcher's copy, edited.
int run_brand(const ParsedCommand& command) {
  const twpack::NamedInput inputs[] = {{"the launcher", command.launcher}, {"the icon", command.branding.icon}};
  if (Status checked = twpack::check_output(command.output, inputs); !checked) return report_failure(checked.failure());
  std::optional<pe_edit::Subsystem> subsystem;
  if (command.subsystem == twpack::SubsystemChoice::kConsole) subsystem = pe_edit::Subsystem::kConsole;
  if (command.subsystem == twpack::SubsystemChoice::kWindows) subsystem = pe_edit::Subsystem::kWindows;
  auto plan = twpack::brand_plan(command.launcher, command.output, command.branding, subsystem);
  if (!plan) return report_failure(plan.failure());
  const std::string notes = twpack::copy_notes(*plan);
  const auto written = twpack::write_launcher_copy(std::move(plan).value(), command.output);
  return finish(notes, written ? Status() : Status(written.failure()));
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
  // Names one folder cannot hold together are among the problems.
  const std::string problems = twpack::verify_packages(*carried, *packages);
  std::fputs((twpack::subsystem_line(*carried) + twpack::signature_line(*carried) + problems).c_str(), stdout);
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

}  // namespace

int twpack::run(const std::vector<std::string>& args, bool error_is_terminal) {
  progress_allowed = error_is_terminal;
  const Result<ParsedCommand> parsed = twpack::parse_command_line(args);
  if (!parsed) {
    // The mistake, and where the help is: the help itself would scroll it away.
    std::fprintf(stderr, "twpack: %s\n%s\n", parsed.failure().text().c_str(), twpack::usage_hint(args).c_str());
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
