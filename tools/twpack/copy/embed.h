// Puts a package, and a vendor's icon and version record, into a copy of a
// launcher.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "copy/branding.h"
#include "copy/build_stamp.h"
#include "copy/launcher_copy.h"
#include "host/failure.h"
#include "pack/create_package.h"
#include "package/package.h"
#include "pe_edit/pe_image.h"

namespace twpack {

// Where a file of the Windows build (`file_name`: "twpack.exe",
// "portable_bare.exe") is: beside this program (an installed prefix, or the
// Windows build itself), else, for a host build configured with
// PORTABLE_WINDOWS_BIN, in that folder. Returns the first candidate when none exists, for messages.
[[nodiscard]] std::filesystem::path windows_build_file(std::string_view file_name);

// Succeeds when a launcher whose compiled-in package is `compiled` would run
// on `package` (its bytes: `resource`) as its TWPKG resource and write every
// file as stored (launcher_package_problems), and when the merged names
// stand together in one folder: the launcher runs a package whose names do
// not (it writes the last entry of a name and reports what it cannot write),
// but twpack makes none. Fails with one line: the package file, the first
// problem, and how many more there are.
[[nodiscard]] Status check_carried_packages(const std::filesystem::path& package,
                                            std::span<const std::uint8_t> resource,
                                            std::span<const std::uint8_t> compiled);

// Succeeds when the names of `merged` (a package merged over a launcher's
// built-in one) stand together in one folder and its program path names one
// of its files; else fails with why (the launcher runs such a package, but
// twpack makes none).
[[nodiscard]] Status check_merged_names(const portable::package::Package& merged);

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

// The plan of embed's copy: the launcher, the subsystem, the branding and
// the stamp `inputs` holds, carrying its package file's bytes (which the
// plan views: `inputs` must outlive it).
[[nodiscard]] CopyPlan embed_plan(PreparedEmbed& inputs);

// The plan of brand's and subsystem's copy of `launcher` (read_launcher):
// `branding` for an output named as `output` is, and `subsystem` when one
// is given, or with `subsystem_of_program` that of the program the
// launcher's packages start (its compiled-in package merged with its TWPKG
// resource, as the launcher merges them; a launcher whose packages name no
// program, or one none of them carries, keeps its own); its packages and
// build stamp stay. Fails as prepare_branding and read_launcher do, and with
// subsystem_of_program when the program is no Windows x86-64 program
// ("{launcher}: program {path} ...", as embed says).
[[nodiscard]] Result<CopyPlan> brand_plan(const std::filesystem::path& launcher, const std::filesystem::path& output,
                                          const Branding& branding, std::optional<pe_edit::Subsystem> subsystem,
                                          bool subsystem_of_program = false);

}  // namespace twpack
