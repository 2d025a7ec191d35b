#include "host/same_name.h"

namespace twpack {

// Linux file systems keep names apart byte for byte.
bool same_name(const std::filesystem::path& a, const std::filesystem::path& b) { return a.native() == b.native(); }

}  // namespace twpack
