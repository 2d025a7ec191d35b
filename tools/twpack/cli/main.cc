// twpack: makes, embeds and inspects the packages the launcher carries.
//
// Exit status: 0 success, 1 the command failed (for verify: the file would
// not start or an entry does not match; for build, embed and create also an
// output that is one of the inputs), 2 the command line was wrong.
#include "cli/main.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "cli/options.h"
#include "cli/project_file.h"
#include "cli/requests.h"
#include "cli/summary_line.h"
#include "copy/build.h"
#include "copy/embed.h"
#include "copy/launcher_copy.h"
#include "host/failure.h"
#include "host/file_io.h"
#include "host/file_system.h"
#include "host/output_checks.h"
#include "host/path_text.h"
#include "inspect/carried_packages.h"
#include "inspect/extract.h"
#include "inspect/listing.h"
#include "inspect/verify.h"
#include "pack/cache_prune.h"
#include "pack/compression_cache.h"
#include "pack/create_package.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFailed = 1;
constexpr int kUsage = 2;

using twpack::Failure;
using twpack::Result;
using twpack::Status;

bool progress_allowed = false;  // standard error is a terminal

int report_failure(const Failure& failure) {
  std::fprintf(stderr, "twpack: error: %s\n", failure.text().c_str());
  return kFailed;
}

// Prints what a command notes (one line each) and its outcome's failure, if
// any; the exit status.
template <typename T>
int finish(const std::string& notes, const Result<T>& outcome) {
  std::fputs(notes.c_str(), stderr);
  return outcome ? 0 : report_failure(outcome.failure());
}

// `pack` with a progress line unless `quiet` or standard error is no terminal.
twpack::CreateOptions pack_options(twpack::CreateOptions pack, bool quiet) {
  pack.progress = !quiet && progress_allowed;
  return pack;
}

// Seconds since `start`, for the summary line.
double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Prints the line saying what was made, unless `quiet`.
void print_summary(bool quiet, const std::string& line) {
  if (!quiet) std::fputs(line.c_str(), stdout);
}

int run_command(const twpack::CreateRequest& request) {
  const auto start = std::chrono::steady_clock::now();
  const auto created = twpack::create_package(pack_options(request.pack, request.quiet));
  const auto& totals = created.outcome;
  if (const int status = finish(created.notes, totals); status != 0) return status;
  print_summary(request.quiet,
                twpack::summary_line(twpack::path_text(request.pack.output), totals->files, totals->content_size,
                                     totals->package_size, std::nullopt, seconds_since(start)));
  return 0;
}

int run_command(const twpack::EmbedRequest& request) {
  const auto start = std::chrono::steady_clock::now();
  auto prepared = twpack::prepare_embed(request.launcher, request.package, request.output, request.branding,
                                        request.stamp, request.subsystem);
  if (!prepared) return report_failure(prepared.failure());
  const std::size_t files = prepared->files;
  const std::uint64_t content_size = prepared->content_size;
  const auto launcher =
      prepared->subsystem ? prepared->subsystem : pe_edit::pe_subsystem(prepared->launcher.image.file);
  twpack::CopyPlan plan = twpack::embed_plan(*prepared);
  std::string notes = twpack::copy_notes(plan);
  const auto written = twpack::write_launcher_copy(std::move(plan), request.output);
  if (written) notes += twpack::exe_ending_warning(request.output);
  if (const int status = finish(notes, written); status != 0) return status;
  print_summary(request.quiet, twpack::summary_line(twpack::path_text(request.output), files, content_size, *written,
                                                    launcher, seconds_since(start)));
  return 0;
}

int run_command(const twpack::BuildCommandRequest& request) {
  const auto start = std::chrono::steady_clock::now();
  twpack::BuildRequest build = request.build;
  build.pack = pack_options(std::move(build.pack), request.quiet);
  auto prepared = twpack::prepare_build(std::move(build));
  if (!prepared) return report_failure(prepared.failure());
  const auto launcher =
      prepared->subsystem ? prepared->subsystem : pe_edit::pe_subsystem(prepared->launcher.image.file);
  auto [built, notes] = twpack::build_launcher(std::move(prepared).value());
  const fs::path& output = request.build.pack.output;
  if (built) notes += twpack::exe_ending_warning(output);
  if (const int status = finish(notes, built); status != 0) return status;
  print_summary(request.quiet, twpack::summary_line(twpack::path_text(output), built->files, built->content_size,
                                                    built->output_size, launcher, seconds_since(start)));
  return 0;
}

// subsystem and brand: the launcher's copy, edited.
int run_command(const twpack::BrandRequest& request) {
  const twpack::NamedInput inputs[] = {{"the launcher", request.launcher}, {"the icon", request.branding.icon}};
  if (Status checked = twpack::check_output(request.output, inputs); !checked) return report_failure(checked.failure());
  auto plan = twpack::brand_plan(request.launcher, request.output, request.branding, request.subsystem,
                                 request.subsystem_of_program);
  if (!plan) return report_failure(plan.failure());
  const std::string notes = twpack::copy_notes(*plan);
  const auto written = twpack::write_launcher_copy(std::move(plan).value(), request.output);
  return finish(notes, written);
}

int run_command(const twpack::ListRequest& request) {
  const Result<twpack::CarriedPackages> carried = twpack::load_carried(request.file);
  if (!carried) return report_failure(carried.failure());
  const auto packages = twpack::read_carried(*carried);
  if (!packages) return report_failure(packages.failure());
  std::fputs(twpack::name_notes(*carried, *packages).c_str(), stderr);
  std::fputs(twpack::list_packages(*carried, *packages, request.json).c_str(), stdout);
  return 0;
}

int run_command(const twpack::VerifyRequest& request) {
  const Result<twpack::CarriedPackages> carried = twpack::load_carried(request.file);
  if (!carried) return report_failure(carried.failure());
  const auto packages = twpack::read_carried(*carried);
  if (!packages) return report_failure(packages.failure());
  // Names one folder cannot hold together are among the problems.
  const std::string problems = twpack::verify_packages(*carried, *packages);
  const std::string sound = problems.empty() ? twpack::sound_package_line(*carried, *packages) : std::string();
  std::fputs((twpack::subsystem_line(*carried) + twpack::signature_line(*carried) + problems + sound).c_str(), stdout);
  return problems.empty() ? 0 : kFailed;
}

int run_command(const twpack::ExtractRequest& request) {
  const auto carried = twpack::load_carried(request.file);
  if (!carried) return report_failure(carried.failure());
  const Status extracted = twpack::extract_packages(*carried, request.directory);
  if (extracted) return 0;
  // One line per problem, printed as they are.
  std::fputs(extracted.failure().text().c_str(), stderr);
  return kFailed;
}

int run_command(const twpack::CachePruneRequest& request) {
  const Result<std::string> pruned = twpack::prune_cache(request.directory, request.max_size);
  if (!pruned) return report_failure(pruned.failure());
  std::fputs(pruned->c_str(), stdout);
  return 0;
}

// init: the project file, written whole or not at all; one line saying what
// to run next.
int run_command(const twpack::InitRequest& request) {
  // As build's output: never a folder, link, device, FIFO or socket.
  if (Status checked = twpack::check_output(request.output, {}); !checked) return report_failure(checked.failure());
  // What cannot be looked at is no file to keep: writing it says why.
  const Result<fs::file_type> there = twpack::own_file_type(request.output);
  if (!request.force && there && *there != fs::file_type::not_found) {
    return report_failure(
        Failure::message(twpack::path_text(request.output) + " is there already: give --force to replace it"));
  }
  const Result<std::string> text = twpack::init_project_text(request.app_dir, request.executable, request.output);
  if (!text) return report_failure(text.failure());
  const std::vector<std::uint8_t> bytes(text->begin(), text->end());
  if (Status written = twpack::write_file_atomically(request.output, bytes, /*executable=*/false); !written) {
    return report_failure(written.failure());
  }
  const std::string build = request.output == fs::path(twpack::kProjectFileName)
                                ? std::string("twpack build")
                                : "twpack build --config " + twpack::path_text(request.output);
  std::printf("%s: written; check it, then run '%s'\n", twpack::path_text(request.output).c_str(), build.c_str());
  return 0;
}

int run_command(const twpack::VersionRequest& /*request*/) {
  std::printf("twpack %s\n", std::string(twpack::twpack_version()).c_str());
  return 0;
}

// The mistake, and where the help is: the help itself would scroll it away.
int report_usage_error(const twpack::UsageError& error, const std::vector<std::string>& args) {
  std::fprintf(stderr, "twpack: %s%s\n%s\n", error.text.c_str(), error.hint.c_str(), twpack::usage_hint(args).c_str());
  return kUsage;
}

int report_usage_error(const Failure& failure, const std::vector<std::string>& args) {
  return report_usage_error(twpack::UsageError{failure.text(), {}}, args);
}

}  // namespace

int twpack::run(const std::vector<std::string>& args, bool error_is_terminal) {
  progress_allowed = error_is_terminal;
  auto parsed = twpack::parse_arguments(args);
  if (!parsed) return report_usage_error(parsed.failure(), args);
  // The project file's mistakes are the command line's: it stands for one.
  if (!parsed->help) parsed = twpack::apply_project_file(std::move(parsed).value());
  if (!parsed) return report_usage_error(parsed.failure(), args);
  if (const auto missing = twpack::missing_requirement(*parsed)) return report_usage_error(*missing, args);
  const auto request = twpack::command_request(*parsed);
  if (!request) return report_usage_error(request.failure(), args);
  if (const auto* help = std::get_if<twpack::HelpRequest>(&*request)) {
    // Bare "twpack" is a wrong command line; asking for help is not.
    const bool asked = !args.empty();
    std::fputs(twpack::help_text(help->name).c_str(), asked ? stdout : stderr);
    return asked ? 0 : kUsage;
  }
  return std::visit(
      [](const auto& command) -> int {
        if constexpr (std::is_same_v<std::decay_t<decltype(command)>, twpack::HelpRequest>) {
          return kUsage;  // answered above
        } else {
          return run_command(command);
        }
      },
      *request);
}
