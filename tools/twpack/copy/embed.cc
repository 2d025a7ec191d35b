#include "copy/embed.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <system_error>
#include <vector>

#include "copy/launcher_copy.h"
#include "copy/windows_program.h"
#include "host/file_io.h"
#include "host/file_system.h"
#include "host/output_checks.h"
#include "host/path_text.h"
#include "pack/create_package.h"
#include "package/load_package.h"
#include "package/package.h"
#include "package/package_check.h"
#include "package/payload_decoder.h"
#include "package/resource_name.h"
#include "pe_edit/package_resource.h"
#include "pe_edit/pe_image.h"
#include "text/shown_text.h"
#include "text/unicode.h"

namespace twpack {
namespace {

namespace fs = std::filesystem;

// The subsystem of the program `package` starts when a launcher whose
// compiled-in package is `compiled` carries it: its entry, looked up among
// the merged entries, decoded as far as its headers. Fails with one line
// naming `package_name` and the program as windows_program refuses it.
Result<pe_edit::Subsystem> carried_program(const portable::package::Package& compiled,
                                           const portable::package::Package& package, std::string_view package_name) {
  const auto merged = portable::package::merge_packages(compiled, package);
  // A view into `merged`, which therefore has to stay alive for the whole function.
  const std::string_view program = portable::text::trim_white_space(merged.package.executable);
  const std::string shown = std::string(package_name) + ": program " + portable::text::shown_text(program);
  const std::string key = portable::package::entry_key(program);
  for (const auto& entry : merged.package.entries) {
    // Names are compared by their entry_key and not as written; the first entry that matches
    // decides.
    if (portable::package::entry_key(entry.name) != key) continue;
    std::vector<std::uint8_t> head;
    portable::package::PayloadDecoder decoder;
    // The headers are within the first bytes: the rest is not kept.
    (void)decoder.decode(entry.payload, [&](std::span<const std::uint8_t> bytes) {
      // `room` shrinks to 0 once the head is full, and later pieces then add nothing. The inner
      // min keeps the unsigned subtraction from wrapping.
      const std::size_t room = kProgramHeadSize - std::min(head.size(), kProgramHeadSize);
      head.insert(head.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(std::min(room, bytes.size())));
    });
    // A program shorter than kProgramHeadSize arrives here with all the bytes it has;
    // windows_program decides whether they are enough.
    return windows_program(head, shown);
  }
  return Failure::message(shown + " names no file of the package");
}

// Whether the program `package` starts, carried by a launcher whose
// compiled-in package is `compiled`, is one of the merged entries.
bool carries_program(const portable::package::Package& compiled, const portable::package::Package& package) {
  const auto merged = portable::package::merge_packages(compiled, package);
  const std::string_view program = portable::text::trim_white_space(merged.package.executable);
  // A package that names no program answers no at once, without an empty key being compared with
  // the entries.
  if (program.empty()) return false;
  const std::string key = portable::package::entry_key(program);
  return std::any_of(merged.package.entries.begin(), merged.package.entries.end(),
                     [&](const auto& entry) { return portable::package::entry_key(entry.name) == key; });
}

}  // namespace

Status check_merged_names(const portable::package::Package& merged) {
  // Name conflicts are reported before the program path is looked at, so a package with both
  // faults shows only the conflicts.
  if (std::string conflicts = portable::package::name_conflicts_text(merged.entries); !conflicts.empty()) {
    return Failure::message("its files cannot stand beside each other or the launcher's built-in files: " + conflicts +
                            "; rename them in the folder");
  }
  return portable::package::check_program_path(merged);
}

Status check_carried_packages(const fs::path& package, std::span<const std::uint8_t> resource,
                              std::span<const std::uint8_t> compiled) {
  std::vector<std::string> problems = portable::package::launcher_package_problems(resource, compiled);
  if (problems.empty()) {
    // Sound for the launcher; the names must also stand together.
    const auto merged = portable::package::load_package_from(resource, compiled);
    // `merged` is dereferenced without a check, so this has to stay inside the branch where no
    // problem was found.
    if (const Status names = check_merged_names(merged->package); !names) problems.push_back(names.failure().text());
  }
  if (problems.empty()) return {};
  std::string text = path_text(package) + ": " + problems.front();
  // Only the first problem is spelled out: with three, the text ends in "(and 2 more problems)".
  if (problems.size() > 1) text += " (and " + std::to_string(problems.size() - 1) + " more problems)";
  return Failure::message(std::move(text));
}

fs::path windows_build_file(std::string_view file_name) {
  // Without its own path twpack looks in the current folder.
  const Result<fs::path> self = own_program_path();
  const fs::path name = text_path(file_name);
  fs::path beside = (self ? self->parent_path() : fs::path()) / name;
#ifdef TWPACK_WINDOWS_BIN
  // A twpack of the host build tree: the Windows build's files are in the
  // folder the build was configured with (PORTABLE_WINDOWS_BIN).
  std::error_code error;
  if (!fs::exists(beside, error)) {
    fs::path in_build = fs::path(TWPACK_WINDOWS_BIN) / name;
    if (fs::exists(in_build, error)) return in_build;
  }
#endif
  return beside;
}

// std::nullopt means that the launcher's own subsystem stays, which differs from naming the same
// value explicitly.
std::optional<pe_edit::Subsystem> chosen_subsystem(SubsystemChoice choice, pe_edit::Subsystem program) {
  switch (choice) {
    case SubsystemChoice::kLauncher:
      return std::nullopt;
    case SubsystemChoice::kProgram:
      return program;
    case SubsystemChoice::kWindows:
      return pe_edit::Subsystem::kWindows;
    case SubsystemChoice::kConsole:
      return pe_edit::Subsystem::kConsole;
  }
  // Reached only by a value outside the enumerators; it is treated like kLauncher.
  return std::nullopt;
}

Result<PreparedEmbed> prepare_embed(const fs::path& launcher, const fs::path& package, const fs::path& output,
                                    const Branding& branding, const StampChoice& stamp, SubsystemChoice subsystem) {
  const NamedInput inputs[] = {{"the launcher", launcher}, {"the package", package}, {"the icon", branding.icon}};
  if (Status checked = check_output(output, inputs); !checked) return checked.failure();
  auto prepared_branding = prepare_branding(branding, path_text(output.filename()));
  if (!prepared_branding) return prepared_branding.failure();
  auto read = read_launcher(launcher, stamp.rewrites(), !branding.extract_folder.empty(), branding.has_program_start());
  if (!read) return read.failure();
  PreparedEmbed prepared{std::move(read).value(), {}, 0, 0, std::move(prepared_branding).value(), stamp, {}};

  // Refused before it is read: no launcher can carry it.
  // A size that cannot be read counts as none: reading the package says why.
  const Result<std::uintmax_t> size = size_of_file(package);
  const std::uintmax_t package_size = size ? *size : 0;
  if (package_size >= pe_edit::kLargestLoadableImage) {
    return Failure::message(path_text(package) + " takes " + std::to_string(package_size) +
                            " bytes; a launcher carrying it would pass " + pe_edit::loadable_limit_text());
  }
  auto package_bytes = read_file(
      package, pe_edit::kLargestLoadableImage - 1,
      "the " + std::to_string(pe_edit::kLargestLoadableImage - 1) + " bytes a launcher Windows loads can carry");
  if (!package_bytes) return package_bytes.failure();
  prepared.package = std::move(package_bytes).value();
  const auto read_package = portable::package::read_package(prepared.package.data(), prepared.package.size());
  if (!read_package) {
    return Failure::message(
        path_text(package) + ": " +
        portable::package::check_package(prepared.package.data(), prepared.package.size()).failure().text());
  }
  if (portable::text::trim_white_space(read_package->executable).empty()) {
    return Failure::message(path_text(package) + " names no executable; a launcher would refuse it");
  }
  if (Status carried = check_carried_packages(package, prepared.package, prepared.launcher.compiled_bytes); !carried) {
    return carried.failure();
  }
  const auto program = carried_program(prepared.launcher.compiled, *read_package, path_text(package));
  if (!program) return program.failure();
  prepared.subsystem = chosen_subsystem(subsystem, *program);
  // What the summary counts: the package's files as they decode (every
  // payload decodes: check_carried_packages decoded them all).
  portable::package::PayloadDecoder decoder;
  for (const auto& entry : read_package->entries) {
    prepared.content_size += decoder.decode(entry.payload, [](std::span<const std::uint8_t>) {}).value_or(0);
  }
  prepared.files = read_package->entries.size();
  return prepared;
}

// Moves the launcher and the branding out of `inputs`, so it can be called only once for each. The
// package bytes stay behind and are only viewed, so `inputs` must outlive the plan; its counts
// remain readable.
CopyPlan embed_plan(PreparedEmbed& inputs) {
  return {.launcher = std::move(inputs.launcher),
          .subsystem = inputs.subsystem,
          .branding = std::move(inputs.branding),
          .stamp = inputs.stamp,
          .package = HeldPackage{inputs.package}};
}

Result<CopyPlan> brand_plan(const fs::path& launcher, const fs::path& output, const Branding& branding,
                            std::optional<pe_edit::Subsystem> subsystem, bool subsystem_of_program) {
  auto prepared = prepare_branding(branding, path_text(output.filename()));
  if (!prepared) return prepared.failure();
  auto read = read_launcher(launcher, false, !branding.extract_folder.empty(), branding.has_program_start());
  if (!read) return read.failure();
  if (subsystem_of_program) {
    // The resource package, when there is one, as the launcher reads it.
    portable::package::Package resource;
    if (const auto bytes = pe_edit::find_rcdata_resource(read->image.file, portable::package::kResourceName)) {
      auto package = portable::package::read_package(bytes->data(), bytes->size());
      if (!package) {
        return Failure::message(path_text(launcher) + ": its TWPKG resource: " +
                                portable::package::check_package(bytes->data(), bytes->size()).failure().text());
      }
      resource = std::move(package).value();
    }
    // A program none of its packages carries (none named, or one a package
    // embedded later brings) has no header to follow: the launcher's stays.
    if (carries_program(read->compiled, resource)) {
      const auto program = carried_program(read->compiled, resource, path_text(launcher));
      if (!program) return program.failure();
      subsystem = *program;
    }
  }
  return CopyPlan{.launcher = std::move(read).value(),
                  .subsystem = subsystem,
                  .branding = std::move(prepared).value(),
                  .stamp = {},
                  .package = KeepPackage{}};
}

}  // namespace twpack
