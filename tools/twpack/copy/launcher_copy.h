// One way to make a launcher copy. The commands that write one (build,
// embed, brand, subsystem) fill a CopyPlan; write_launcher_copy applies it in
// one fixed order (the subsystem, the build stamp, the icon and version
// record, the TWPKG resource) and streams the result through the output's
// replace-by-rename, the image checksum computed over the whole file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <variant>

#include "copy/branding.h"
#include "copy/build_stamp.h"
#include "host/failure.h"
#include "host/file_io.h"
#include "pack/create_package.h"
#include "package/package.h"
#include "pe_edit/pe_image.h"

namespace twpack {

// Which build stamp a copy gets: the launcher's own (the default), one
// derived from the packages it carries (see content_build_stamp), or
// `given` (--build-stamp), which wins over both.
struct StampChoice {
  bool from_content = false;
  std::optional<std::uint64_t> given{};
  // True when the copy's stamp is rewritten, so the launcher needs a slot.
  [[nodiscard]] bool rewrites() const { return from_content || given.has_value(); }
};

// The stamp the build and embed commands give their output: derived from
// the content of the packages it carries (the launcher's compiled-in one
// and the TWPKG resource), so that another application, or another version
// of one, extracts into a folder of its own; `given` (--build-stamp) wins.
[[nodiscard]] inline StampChoice output_stamp(std::optional<std::uint64_t> given) {
  return {.from_content = true, .given = given};
}

// A launcher read and checked once (read_launcher): its image for editing
// and its compiled-in package. Not copied: `compiled` views
// `compiled_bytes`.
struct LauncherInput {
  std::filesystem::path path;  // as the user gave it, for messages
  pe_edit::PeImage image;
  std::uint64_t file_size = 0;               // the file's, a signature included
  std::vector<std::uint8_t> compiled_bytes;  // the compiled-in package's bytes
  portable::package::Package compiled;       // read from compiled_bytes

  LauncherInput() = default;
  ~LauncherInput() = default;
  LauncherInput(LauncherInput&&) = default;
  LauncherInput& operator=(LauncherInput&&) = default;
  LauncherInput(const LauncherInput&) = delete;
  LauncherInput& operator=(const LauncherInput&) = delete;
};

// Reads `launcher` once and checks that launcher copies can be made of it: a
// PE32+ x86-64 image that read_pe_image takes, a program with resources,
// whose compiled-in package (section ".twpkg": its exact length, 8 bytes
// little-endian, then the package) is valid, and, with `needs_stamp_slot`,
// that has a build stamp slot (with `needs_folder_slot`, an extract folder
// slot too; with `needs_start_slot`, a program start slot). Fails with one
// line: "{launcher} is not a launcher twpack can use: {reason}", or "cannot
// read {launcher}: {reason}".
[[nodiscard]] Result<LauncherInput> read_launcher(const std::filesystem::path& launcher, bool needs_stamp_slot,
                                                  bool needs_folder_slot = false, bool needs_start_slot = false);

// Succeeds when `image` is a program (not a DLL) with resources, which the
// rewrite keeps in place. Fails with the reason, without a file name.
[[nodiscard]] Status check_program_with_resources(const pe_edit::PeImage& image);

// What a copy carries as its TWPKG resource.
struct KeepPackage {};  // what the launcher carries now (brand, subsystem)
struct HeldPackage {    // a package read whole (embed); not owned
  std::span<const std::uint8_t> bytes;
};
struct StreamedPackage {  // a package just packed (build), a piece at a time; not owned
  const PackedPackage* package = nullptr;
};
using PackageSource = std::variant<KeepPackage, HeldPackage, StreamedPackage>;

// Everything a launcher copy gets, its inputs read and checked.
struct CopyPlan {
  LauncherInput launcher;                       // read_launcher's: the image to copy
  std::optional<pe_edit::Subsystem> subsystem;  // none keeps the launcher's
  PreparedBranding branding;                    // nothing in it keeps the launcher's icon and record
  StampChoice stamp;                            // the launcher's own unless it rewrites
  PackageSource package;
};

// The lines a copy made from `plan` adds to the command's output: the
// branding's notes (an icon scaled down), then one when the launcher was
// signed (its signature is removed; sign the output again). Empty when
// there is nothing to say.
[[nodiscard]] std::string copy_notes(const CopyPlan& plan);

// Hands the bytes of the copy `plan` describes to `out`, in order. A stamp
// derived from the content is computed over the launcher's compiled-in
// package and the package the copy carries (KeepPackage: an empty one).
// Fails with "cannot write {output_shown}: {reason}" when the stamp has no
// slot or the image would pass the format's limits, or with the failure of
// reading a streamed package or of `out`, as they are.
[[nodiscard]] Status write_launcher_copy(CopyPlan plan, std::string_view output_shown, const OutputSink& out);

// Writes `output` from `plan` through a file beside it renamed into place
// (replace_file), so a failure never leaves a half-written launcher there.
// Returns the output's size. Fails as the writer above does (named after
// `output`), or with the write's own message; `output` is then left as it
// was.
[[nodiscard]] Result<std::uint64_t> write_launcher_copy(CopyPlan plan, const std::filesystem::path& output);

}  // namespace twpack
