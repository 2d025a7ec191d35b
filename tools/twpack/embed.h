// Puts a package into a copy of a launcher as its TWPKG resource.
#pragma once

#include <filesystem>
#include <string>

namespace twpack {

// Writes `output`: a copy of `launcher` carrying `package` as its RCDATA
// resource "TWPKG" (replacing one it had). The package must be valid and name
// an executable. The copy is made beside `output` and renamed into place, so
// a failure never leaves a half-written launcher there. On Windows through
// UpdateResourceW; elsewhere through the Windows build of twpack under Wine
// (`windows_twpack`, found beside this build when empty). Returns an empty
// text on success, else a one-line error.
[[nodiscard]] std::string embed_package(const std::filesystem::path& launcher, const std::filesystem::path& package,
                                        const std::filesystem::path& output,
                                        const std::filesystem::path& windows_twpack = {});

}  // namespace twpack
