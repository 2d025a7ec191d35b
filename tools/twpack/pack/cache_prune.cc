#include "pack/cache_prune.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "host/file_system.h"
#include "host/path_text.h"
#include "host/process_ids.h"
#include "pack/cache_folder.h"

namespace twpack {

namespace fs = std::filesystem;

Result<std::string> prune_cache(const fs::path& folder, std::uint64_t max_size) {
  // What cannot be looked at is not one either.
  if (const auto type = followed_file_type(folder); !type || *type != fs::file_type::directory) {
    return Failure::message("not a cache folder: " + path_text(folder));
  }
  const CacheLayout layout = look_at_cache_folder(folder);
  if (layout.error) return *layout.error;
  if (!is_twpack_cache(layout, false)) {
    return Failure::message(
        "not a cache folder twpack made: " + path_text(folder) + " (it has no " + std::string(kCacheMarkerName) +
        " of twpack's" +
        (layout.stranger.empty() ? std::string() : ", and " + path_text(layout.stranger) + " is not twpack's") +
        "); nothing was removed");
  }
  // A cache made before the marker was: marked now, once.
  if (!layout.marked) (void)write_cache_marker(folder);
  struct Found {
    fs::path path;
    fs::file_time_type used;
    std::uint64_t size;
  };
  std::uint64_t removed_count = 0, removed_size = 0;
  const auto day_ago = fs::file_time_type::clock::now() - std::chrono::hours(24);
  for (const fs::path& partial : layout.partials) {
    // Left by a build that no longer runs; a day old, by one whose process
    // id another program took since.
    // A time that cannot be read counts as long ago.
    const auto time = modified_time(partial);
    const fs::file_time_type written = time ? *time : fs::file_time_type::min();
    const auto size = size_of_file(partial);
    if (!size) continue;  // gone, or not to be looked at: left as it is
    const auto owner = cache_partial_owner(path_text(partial.filename()));
    const bool dead = owner && *owner != current_process_id() && !process_runs(*owner);
    if ((dead || written < day_ago) && remove_file(partial)) {
      ++removed_count;
      removed_size += *size;
    }
  }
  std::vector<Found> entries;
  for (const fs::path& entry : layout.entries) {
    // A time that cannot be read counts as the least recent use.
    const auto time = modified_time(entry);
    const fs::file_time_type used = time ? *time : fs::file_time_type::min();
    if (const auto size = size_of_file(entry)) entries.push_back({entry, used, *size});
  }
  // The most recently used first; what passes `max_size` goes.
  std::sort(entries.begin(), entries.end(), [](const Found& a, const Found& b) { return a.used > b.used; });
  std::uint64_t kept_count = 0, kept_size = 0;
  for (const Found& entry : entries) {
    if (kept_size + entry.size > max_size && remove_file(entry.path)) {
      ++removed_count;
      removed_size += entry.size;
      continue;
    }
    // Kept, also when it could not be removed (a build is reading it).
    ++kept_count;
    kept_size += entry.size;
  }
  return "removed " + std::to_string(removed_count) + " files (" + std::to_string(removed_size) + " bytes); " +
         std::to_string(kept_count) + " entries (" + std::to_string(kept_size) + " bytes) are left in " +
         path_text(folder) + "\n";
}

}  // namespace twpack
