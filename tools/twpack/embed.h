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
#include "create_package.h"
#include "failure.h"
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

// Where a file of the Windows build (`file_name`: "twpack.exe",
// "portable_bare.exe") is: beside this program (an installed prefix, or the
// Windows build itself), else, for a host build configured with
// PORTABLE_WINDOWS_BIN, in that folder. Returns the first candidate when none exists, for messages.
[[nodiscard]] std::filesystem::path windows_build_file(std::string_view file_name);

// A launcher read and checked once (read_launcher): its image for editing
// and its compiled-in package. Not copied: `compiled` views
// `compiled_bytes`.
struct LauncherInput {
  std::filesystem::path path;  // as the user gave it, for messages
  pe_edit::PeImage image;
  std::uint64_t file_size = 0;  // the file's, a signature included
  std::vector<std::uint8_t> compiled_bytes;  // the compiled-in package's bytes
  portable::package::Package compiled;       // read from compiled_bytes

  LauncherInput() = default;
  ~LauncherInput() = default;
  LauncherInput(LauncherInput&&) = default;
  LauncherInput& operator=(LauncherInput&&) = default;
  LauncherInput(const LauncherInput&) = delete;
  LauncherInput& operator=(const LauncherInput&) = delete;
};

// Reads `launcher` once and checks that it is one embed_package can use: a
// PE32+ x86-64 image that read_pe_image takes, a program with resources,
// whose compiled-in package (section ".twpkg": its exact length, 8 bytes
// little-endian, then the package) is valid, and, with `needs_stamp_slot`,
// that has a build stamp slot. Fails with one line: "{launcher} is not a
// launcher twpack can use: {reason}", or "cannot read {launcher}: {reason}".
[[nodiscard]] Result<LauncherInput> read_launcher(const std::filesystem::path& launcher, bool needs_stamp_slot);

// Succeeds when a launcher whose compiled-in package is `compiled` would run
// on `package` (its bytes: `resource`) as its TWPKG resource and write every
// file as stored (launcher_package_problems), and when the merged names
// stand together in one folder: the launcher runs a package whose names do
// not (it writes the last entry of a name and reports what it cannot write),
// but twpack makes none. Fails with one line: the package file, the first
// problem, and how many more there are.
[[nodiscard]] Status check_carried_packages(const std::filesystem::path& package, std::span<const std::uint8_t> resource,
                                            std::span<const std::uint8_t> compiled);

// Why the names of `merged` (a package merged over a launcher's built-in
// one) cannot stand together in one folder, or why its program path names
// no file: the launcher runs such a package, but twpack makes none. Empty
// when there is nothing.
[[nodiscard]] std::string merged_names_problem(const portable::package::Package& merged);

// Succeeds when `image` is a program (not a DLL) with resources, which the
// rewrite keeps in place. Fails with the reason, without a file name.
[[nodiscard]] Status check_program_with_resources(const pe_edit::PeImage& image);

// The bytes of a copy of `launcher` (read by read_pe_image) carrying
// `package` as its RCDATA resource "TWPKG" (replacing one it had) and the
// icon and version record `branding` holds (see apply_branding), and the
// build stamp `stamp` chooses. Without a certificate table. Fails with a
// one-line reason: a stamp to write into a launcher without a slot, or an
// image that would pass the format's limits. Runs the same on every host,
// so the same inputs give the same bytes.
[[nodiscard]] Result<std::vector<std::uint8_t>> embed_in_image(pe_edit::PeImage launcher, std::span<const std::uint8_t> package,
                                                               const PreparedBranding& branding,
                                                               const StampChoice& stamp = {});

// The same with `branding` read for an output named `output_name`
// (prepare_branding); fails as that does too.
[[nodiscard]] Result<std::vector<std::uint8_t>> embed_in_image(pe_edit::PeImage launcher, std::span<const std::uint8_t> package,
                                                               const Branding& branding, std::string_view output_name,
                                                               const StampChoice& stamp = {});

// Which subsystem a launcher copy gets (see pe_subsystem): the launcher's
// own, that of the program the package starts (console for a console
// program, else windowed), or the one given (--subsystem).
enum class SubsystemChoice { kLauncher, kProgram, kWindows, kConsole };

// The subsystem `choice` gives a copy whose program has `program`'s:
// std::nullopt keeps the launcher's.
[[nodiscard]] std::optional<pe_edit::Subsystem> chosen_subsystem(SubsystemChoice choice, pe_edit::Subsystem program);

// embed's inputs, each read and checked once (prepare_embed).
struct PreparedEmbed {
  LauncherInput launcher;
  std::vector<std::uint8_t> package;  // the package file's bytes
  std::size_t files = 0;              // the package's entries
  std::uint64_t content_size = 0;     // their decoded sizes added up
  PreparedBranding branding;
  StampChoice stamp;
  std::optional<pe_edit::Subsystem> subsystem;  // the copy's; none keeps the launcher's
};

// Reads and checks everything embed writes from, before anything is
// written: `output` is none of the inputs (check_output); the versions, the
// icon and the record (prepare_branding, for `output`'s name); the
// launcher (read_launcher); the package, read once: a valid package a
// launcher with this compiled-in package runs and writes as stored, whose
// merged names stand together (check_carried_packages), and whose program
// is a Windows x86-64 program (windows_program, named "{package}: program
// {path}"). Fails with the first problem's one line.
[[nodiscard]] Result<PreparedEmbed> prepare_embed(const std::filesystem::path& launcher,
                                                  const std::filesystem::path& package,
                                                  const std::filesystem::path& output, const Branding& branding,
                                                  const StampChoice& stamp = {},
                                                  SubsystemChoice subsystem = SubsystemChoice::kLauncher);

// Writes `output` from `inputs` with embed_in_image, through a file beside
// it renamed into place, so a failure never leaves a half-written launcher
// there. A signature the launcher carried is removed (embedding would
// break it), and `notes` gets one line saying so. Fails with "cannot write
// {output}: {reason}" or the write's own message.
[[nodiscard]] Status write_embedded(PreparedEmbed inputs, const std::filesystem::path& output, std::string& notes);

// prepare_embed, then write_embedded; fails as they do.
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
                                    const Branding& branding, std::optional<pe_edit::Subsystem> subsystem, std::string& notes);

// Writes `output` as write_embedded does, for a package just packed
// (pack_files), whose names and program build's preparation checked: its
// bytes go from the spool into the output a piece at a time (for the build
// stamp, the checksum and the copy), so that a package of any size costs no
// more memory than a small one, and no package file is written. The copy
// gets `branding`, `stamp` and `subsystem` (none keeps the launcher's).
// Returns the output's size. Fails with "cannot write {output}: {reason}"
// or the write's own message; `output` is then left as it was.
[[nodiscard]] Result<std::uint64_t> embed_packed(LauncherInput launcher, const PackedPackage& package,
                                                 const std::filesystem::path& output,
                                                 const PreparedBranding& branding, std::string& notes,
                                                 const StampChoice& stamp, std::optional<pe_edit::Subsystem> subsystem);

}  // namespace twpack
