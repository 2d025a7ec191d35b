// Whether two names are one to the host's file system: how twpack compares
// paths it has not opened (an output that does not exist yet).
#pragma once

#include <filesystem>

namespace twpack {

// True when the file system takes the path components `a` and `b` for the
// same name. On Windows without regard to case, with the system's upper
// case (CompareStringOrdinal ignoring case: "MyApp" is "MYAPP" and "myapp");
// elsewhere byte for byte.
[[nodiscard]] bool same_name(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace twpack
