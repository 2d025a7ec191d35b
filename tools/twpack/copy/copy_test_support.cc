/*
 * Runs the copy code in single calls for tests. embed_in_image builds its plan by hand and gathers
 * the output in memory, while embed_package and brand_launcher take file paths and go through the
 * same plan functions as the commands. All three end in write_launcher_copy and pass on the first
 * failure they meet.
 */
#include "copy/copy_test_support.h"

#include <utility>

#include "copy/build_stamp.h"
#include "host/path_text.h"

namespace twpack::test_support {

Result<std::vector<std::uint8_t>> embed_in_image(pe_edit::PeImage launcher, std::span<const std::uint8_t> package,
                                                 const Branding& branding, std::string_view output_name,
                                                 const StampChoice& stamp) {
  auto prepared = prepare_branding(branding, output_name);
  if (!prepared) return prepared.failure();
  LauncherInput input;
  // Must run before the move below, because `compiled` points into the launcher's bytes. A
  // launcher without a readable package is no failure here: compiled_bytes just stays empty.
  if (const auto compiled = compiled_package_bytes(pe_edit::section_bytes(launcher, ".twpkg"))) {
    input.compiled_bytes.assign(compiled->begin(), compiled->end());
  }
  input.image = std::move(launcher);
  std::vector<std::uint8_t> bytes;
  const Status written = write_launcher_copy({.launcher = std::move(input),
                                              .subsystem = std::nullopt,
                                              .branding = std::move(prepared).value(),
                                              .stamp = stamp,
                                              .package = HeldPackage{package}},
                                             output_name, [&](std::span<const std::uint8_t> piece) -> Status {
                                               // The writer hands over the copy in pieces, so
                                               // appending them in the order of arrival gives the
                                               // whole file.
                                               bytes.insert(bytes.end(), piece.begin(), piece.end());
                                               return {};
                                             });
  if (!written) return written.failure();
  return bytes;
}

Status embed_package(const std::filesystem::path& launcher, const std::filesystem::path& package,
                     const std::filesystem::path& output, const Branding& branding, std::string& notes,
                     const StampChoice& stamp, SubsystemChoice subsystem) {
  auto prepared = prepare_embed(launcher, package, output, branding, stamp, subsystem);
  if (!prepared) return prepared.failure();
  // The plan takes over parts of `prepared` but only views its package bytes, so `prepared` has to
  // live until the copy is written.
  CopyPlan plan = embed_plan(*prepared);
  // Taken before the plan is moved into the writer; the notes are therefore there even when
  // writing then fails.
  notes += copy_notes(plan);
  const auto written = write_launcher_copy(std::move(plan), output);
  return written ? Status() : Status(written.failure());
}

Status brand_launcher(const std::filesystem::path& launcher, const std::filesystem::path& output,
                      const Branding& branding, std::optional<pe_edit::Subsystem> subsystem, std::string& notes) {
  auto plan = brand_plan(launcher, output, branding, subsystem);
  if (!plan) return plan.failure();
  // Read from the plan before it is moved away, as in embed_package.
  notes += copy_notes(*plan);
  const auto written = write_launcher_copy(std::move(plan).value(), output);
  return written ? Status() : Status(written.failure());
}

}  // namespace twpack::test_support
