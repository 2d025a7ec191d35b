// Puts a package, and a vendor's icon and version record, into a copy of a
// launcher.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "branding.h"
#include "failure.h"

namespace twpack {

// Where a file of the Windows build (`file_name`: "twpack.exe",
// "portable_bare.exe") is: beside this program (an installed prefix, or the
// Windows build itself), else, for a host build configured with
// PORTABLE_WINDOWS_BIN, in that folder. Returns the first candidate when none exists, for messages.
[[nodiscard]] std::filesystem::path windows_build_file(std::string_view file_name);

// Writes `output`: a copy of `launcher` carrying `package` as its RCDATA
// resource "TWPKG" (replacing one it had) and the icon and version record
// `branding` asks for. The package must be valid and name an executable.
// A signature the launcher carried is removed (embedding would break it),
// and `notes` gets one line saying so. The copy is made beside `output` and
// renamed into place, so a failure never leaves a half-written launcher
// there. On Windows through UpdateResourceW; elsewhere through the Windows
// build of twpack under Wine (`windows_twpack`; TWPACK_WINDOWS or
// windows_build_file when empty). Fails with a one-line message: a bad input
// (checked before anything is written), or the write that failed.
[[nodiscard]] Status embed_package(const std::filesystem::path& launcher, const std::filesystem::path& package,
                                   const std::filesystem::path& output, const Branding& branding, std::string& notes,
                                   const std::filesystem::path& windows_twpack = {});

}  // namespace twpack
