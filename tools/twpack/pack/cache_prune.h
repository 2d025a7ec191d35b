// Keeping a compression cache in size: its least recently used entries
// removed, and what killed builds left.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "host/failure.h"

namespace twpack {

// Removes the least recently used entries of the cache in `folder` until
// the entries left take at most `max_size` bytes, and the partial entries
// of builds that no longer run (or older than a day). Touches nothing but
// twpack's own files (cache_folder.h); marks a cache made before the marker
// was. Returns one line: what was removed and what is left. Fails with
// "not a cache folder: {folder}" when there is no such folder, and "not a
// cache folder twpack made: {folder} (…); nothing was removed" for a folder
// without the marker that is not of twpack's layout.
[[nodiscard]] Result<std::string> prune_cache(const std::filesystem::path& folder, std::uint64_t max_size);

}  // namespace twpack
