// Puts a package, and a vendor's icon and version record, into a copy of a
// launcher.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <span>
#include <string_view>
#include <vector>

#include "branding.h"
#include "build_stamp.h"
#include "failure.h"
#include "package/package.h"
#include "pe_image.h"

namespace twpack {

// Which build stamp a copy gets: the launcher's own (embed's default), one
// derived from the packages it carries (build's, see content_build_stamp),
// or `given` (--build-stamp), which wins over both.
struct StampChoice {
  bool from_content = false;
  std::optional<std::uint64_t> given{};
  // True when the copy's stamp is rewritten, so the launcher needs a slot.
  [[nodiscard]] bool rewrites() const { return from_content || given.has_value(); }
};

// Where a file of the Windows build (`file_name`: "twpack.exe",
// "portable_bare.exe") is: beside this program (an installed prefix, or the
// Windows build itself), else, for a host build configured with
// PORTABLE_WINDOWS_BIN, in that folder. Returns the first candidate when none exists, for messages.
[[nodiscard]] std::filesystem::path windows_build_file(std::string_view file_name);

// Succeeds when `launcher` is a launcher embed_package can use: a PE32+
// x86-64 image that read_pe_image takes, whose compiled-in package (section
// ".twpkg": its exact length, 8 bytes little-endian, then the package) is
// valid, and, with `needs_stamp_slot`, that has a build stamp slot. Fails
// with one line: "{launcher} is not a launcher twpack can use: {reason}", or
// "cannot read {launcher}".
[[nodiscard]] Status check_launcher(const std::filesystem::path& launcher, bool needs_stamp_slot = false);

// Succeeds when a launcher whose compiled-in package is `compiled` would run
// on `package` (its bytes: `resource`) as its TWPKG resource and write every
// file as stored (launcher_package_problems), and when the merged names
// stand together in one folder: the launcher runs a package whose names do
// not (it writes the last entry of a name and reports what it cannot write),
// but twpack makes none. Fails with one line: the package file, the first
// problem, and how many more there are.
[[nodiscard]] Status check_carried_packages(const std::filesystem::path& package, std::span<const std::uint8_t> resource,
                                            std::span<const std::uint8_t> compiled);

// Succeeds when `image` is a program (not a DLL) with resources, which the
// rewrite keeps in place. Fails with the reason, without a file name.
[[nodiscard]] Status check_program_with_resources(const PeImage& image);

// The bytes of a copy of `launcher` (read by read_pe_image) carrying
// `package` as its RCDATA resource "TWPKG" (replacing one it had) and the
// icon and version record `branding` asks for (see apply_branding; the
// record's names come from `output_name`), and the build stamp `stamp`
// chooses. Without a certificate table. Fails with a one-line reason: a bad
// branding input, a stamp to write into a launcher without a slot, or an
// image that would pass the format's limits. Runs the same on every host,
// so the same inputs give the same bytes.
[[nodiscard]] Result<std::vector<std::uint8_t>> embed_in_image(PeImage launcher, std::span<const std::uint8_t> package,
                                                               const Branding& branding, std::string_view output_name,
                                                               const StampChoice& stamp = {});

// Which subsystem a launcher copy gets (see pe_subsystem): the launcher's
// own, that of the program the package starts (console for a console
// program, else windowed), or the one given (--subsystem).
enum class SubsystemChoice { kLauncher, kProgram, kWindows, kConsole };

// The subsystem of the program `package` starts (its executable, looked up
// among the entries of `package` merged over `compiled`, and decoded);
// std::nullopt when the program is not there, does not decode, or is no PE
// image.
[[nodiscard]] std::optional<Subsystem> program_subsystem(const portable::package::Package& compiled,
                                                         const portable::package::Package& package);

// Writes `output` with embed_in_image. The launcher must be a PE32+ image
// twpack can edit whose compiled-in package is valid; the package must be
// valid and name an executable. A signature the launcher carried is removed
// (embedding would break it), and `notes` gets one line saying so. The copy
// is made beside `output` and renamed into place, so a failure never leaves
// a half-written launcher there. Fails with a one-line message: a bad input
// (checked before anything is written), or the write that failed.
// `subsystem` sets the copy's subsystem; for kProgram a program that is no
// PE image gives a windowed copy and `notes` one line saying so.
[[nodiscard]] Status embed_package(const std::filesystem::path& launcher, const std::filesystem::path& package,
                                   const std::filesystem::path& output, const Branding& branding, std::string& notes,
                                   const StampChoice& stamp = {},
                                   SubsystemChoice subsystem = SubsystemChoice::kLauncher);

// Writes `output`: a copy of `launcher` (a launcher embed_package can use)
// with the icon and version record `branding` asks for, applied as
// embed_package applies them (the record's names come from `output`'s file
// name), and whose image names `subsystem` when one is given; its packages
// and build stamp stay. Rewritten as embed_package rewrites it (checksum
// recomputed; a signature removed, with a line in `notes`). Fails as
// embed_package does.
[[nodiscard]] Status brand_launcher(const std::filesystem::path& launcher, const std::filesystem::path& output,
                                    const Branding& branding, std::optional<Subsystem> subsystem, std::string& notes);

// embed_package for a package twpack has just made (create_package): its
// payloads are not checked again, only its names over the launcher's
// built-in ones (they must stand together in one folder) and its program
// path; its bytes go from `package` into the output a piece at a time (for
// the build stamp, the checksum and the copy), so that a package of any size
// costs no more memory than a small one. With SubsystemChoice::kProgram the
// subsystem is that of the file `program` (its headers). Fails as
// embed_package does, and with "{output}: ..." for an image past what
// Windows loads.
[[nodiscard]] Status embed_new_package(const std::filesystem::path& launcher, const std::filesystem::path& package,
                                       const std::filesystem::path& output, const Branding& branding,
                                       std::string& notes, const StampChoice& stamp = {},
                                       SubsystemChoice subsystem = SubsystemChoice::kLauncher,
                                       const std::filesystem::path& program = {});

}  // namespace twpack
