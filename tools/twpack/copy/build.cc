/*
 * Builds a launcher from an application folder in two stages. prepare_build takes the request,
 * checks the inputs one after another and gathers what it read into a PreparedBuild, returning at
 * the first failure. build_launcher consumes that value: it packs the listed files, then streams
 * the package into a copy of the launcher.
 */
#include "copy/build.h"

#include "copy/launcher_copy.h"

#include <system_error>
#include <utility>

#include "copy/windows_program.h"
#include "host/file_io.h"
#include "host/file_system.h"
#include "host/output_checks.h"
#include "host/path_text.h"
#include "package/package_check.h"

namespace twpack {

namespace fs = std::filesystem;

Result<PreparedBuild> prepare_build(BuildRequest request) {
  CreateOptions& pack = request.pack;
  const fs::path output = pack.output;
  const NamedInput inputs[] = {{"the launcher", request.launcher},
                               {"the icon", request.branding.icon},
                               {"the project file", request.project_file}};
  if (Status checked = check_output(output, inputs, pack.app_dir); !checked) return checked.failure();
  // A name too long for any file system fails now, not after packing.
  if (const auto temporary = temporary_path_beside(output); !temporary) return temporary.failure();
  // The output never keeps the launcher's own names.
  request.branding.own_version_record = true;
  // Must come after own_version_record is set, which makes a record even without version options.
  // The bare file name is passed, so no folder gets into the record's names.
  auto branding = prepare_branding(request.branding, path_text(output.filename()));
  if (!branding) return branding.failure();

  // A missing file and something that is not a regular file, such as a folder, get the same
  // message.
  if (const auto type = followed_file_type(request.launcher); !type || *type != fs::file_type::regular) {
    return Failure::message("launcher not found: " + path_text(request.launcher));
  }
  auto launcher = read_launcher(request.launcher, request.stamp.rewrites(), !request.branding.extract_folder.empty(),
                                request.branding.has_program_start());
  if (!launcher) return launcher.failure();

  auto listing = list_package_files(pack);
  if (!listing) return listing.failure();
  // The folder's names over the launcher's built-in ones.
  portable::package::Package names;
  // The contents stay empty: the merge is made for its names, and no file of the folder needs
  // reading for that.
  for (const FolderFile& file : listing->files) names.entries.push_back({file.name, {}, {}});
  names.executable = listing->executable;
  const auto merged = portable::package::merge_packages(launcher->compiled, std::move(names));
  if (const Status names = check_merged_names(merged.package); !names) {
    return Failure::message(path_text(output) + ": " + names.failure().text());
  }

  const auto head = read_program_head(listing->program);
  if (!head) return head.failure();
  const auto program = windows_program(*head, pack.executable);
  if (!program) return program.failure();

  // The launcher's size is known only after read_launcher, and pack_files gets both values through
  // `pack`.
  pack.launcher_output = output;
  pack.stub_size = launcher->file_size;
  // `pack` refers into `request`, so this moves the request's own options, with the two values
  // just set, into the result.
  return PreparedBuild{std::move(pack),
                       std::move(listing).value(),
                       std::move(launcher).value(),
                       std::move(branding).value(),
                       request.stamp,
                       chosen_subsystem(request.subsystem, *program)};
}

Noted<BuildTotals> build_launcher(PreparedBuild prepared) {
  Noted<PackedPackage> packed = pack_files(prepared.listing, prepared.pack);
  // A reference into `packed`; the plan below points at the same package, so `packed` must outlive
  // write_launcher_copy.
  const auto& package = packed.outcome;
  std::string notes = std::move(packed.notes);
  // The notes go out with a failure too, so packing's warnings are not lost.
  if (!package) return {package.failure(), std::move(notes)};
  CopyPlan plan{.launcher = std::move(prepared.launcher),
                .subsystem = prepared.subsystem,
                .branding = std::move(prepared.branding),
                .stamp = prepared.stamp,
                .package = StreamedPackage{&*package}};
  // Has to read the plan before the next statement moves it away.
  notes += copy_notes(plan);
  const auto written = write_launcher_copy(std::move(plan), prepared.pack.output);
  if (!written) return {written.failure(), std::move(notes)};
  return {BuildTotals{package->file_count(), package->content_size(), *written}, std::move(notes)};
}

}  // namespace twpack
