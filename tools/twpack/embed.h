// Puts a package, and a vendor's icon and version record, into a copy of a
// launcher.
#pragma once

#include <filesystem>
#include <string>
#include <span>
#include <string_view>
#include <vector>

#include "branding.h"
#include "failure.h"
#include "pe_image.h"

namespace twpack {

// Where a file of the Windows build (`file_name`: "twpack.exe",
// "portable_bare.exe") is: beside this program (an installed prefix, or the
// Windows build itself), else, for a host build configured with
// PORTABLE_WINDOWS_BIN, in that folder. Returns the first candidate when none exists, for messages.
[[nodiscard]] std::filesystem::path windows_build_file(std::string_view file_name);

// Succeeds when `launcher` is a launcher embed_package can use: a PE32+
// x86-64 image that read_pe_image takes, whose compiled-in package (section
// ".twpkg": its exact length, 8 bytes little-endian, then the package) is
// valid. Fails with one line: "{launcher} is not a launcher twpack can use:
// {reason}", or "cannot read {launcher}".
[[nodiscard]] Status check_launcher(const std::filesystem::path& launcher);

// The bytes of a copy of `launcher` (read by read_pe_image) carrying
// `package` as its RCDATA resource "TWPKG" (replacing one it had) and the
// icon and version record `branding` asks for (see apply_branding; the
// record's names come from `output_name`). Without a certificate table.
// Fails with a one-line reason: a bad branding input, or an image that
// would pass the format's limits. Runs the same on every host, so the same
// inputs give the same bytes.
[[nodiscard]] Result<std::vector<std::uint8_t>> embed_in_image(PeImage launcher, std::span<const std::uint8_t> package,
                                                               const Branding& branding, std::string_view output_name);

// Writes `output` with embed_in_image. The launcher must be a PE32+ image
// twpack can edit whose compiled-in package is valid; the package must be
// valid and name an executable. A signature the launcher carried is removed
// (embedding would break it), and `notes` gets one line saying so. The copy
// is made beside `output` and renamed into place, so a failure never leaves
// a half-written launcher there. Fails with a one-line message: a bad input
// (checked before anything is written), or the write that failed.
[[nodiscard]] Status embed_package(const std::filesystem::path& launcher, const std::filesystem::path& package,
                                   const std::filesystem::path& output, const Branding& branding, std::string& notes);

// embed_package for a package twpack has just made (create_package): it is
// not checked again, and its bytes go from `package` into the output a
// piece at a time, so that a package of any size costs no more memory than
// a small one. Fails as embed_package does, and with "{output}: ..." for an
// image past what Windows loads.
[[nodiscard]] Status embed_new_package(const std::filesystem::path& launcher, const std::filesystem::path& package,
                                       const std::filesystem::path& output, const Branding& branding,
                                       std::string& notes);

}  // namespace twpack
