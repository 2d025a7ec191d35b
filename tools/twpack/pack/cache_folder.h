// The compression cache's folder: what twpack lays out in it and the marker
// it carries.
//
// The marker, "CACHEDIR.TAG", is a cache directory tag (so backup tools
// that know the convention skip the folder) with a line saying twpack made
// it. twpack's files are that marker, the two-digit folders, the entries in
// them ("*.twc", cache_entry.h) and partial entries (".partial-{process}-…")
// at the top and in them; nothing deeper. A folder without the marker that
// holds nothing else and at least one entry is a cache made before the
// marker was, and gets it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/failure.h"

namespace twpack {

inline constexpr std::string_view kCacheMarkerName = "CACHEDIR.TAG";
inline constexpr std::string_view kCachePartialPrefix = ".partial-";

// A name for a partial entry (".partial-{process}-{count}-{time}") that no
// other build or thread uses at the same time.
[[nodiscard]] std::string cache_partial_name();

// The process whose build named a partial entry ".partial-{process}-…";
// std::nullopt for another name.
[[nodiscard]] std::optional<unsigned long> cache_partial_owner(std::string_view name);

// Whether `folder` holds twpack's marker (read without following a link).
[[nodiscard]] bool has_cache_marker(const std::filesystem::path& folder);

// What a cache folder holds, as twpack lays it out.
struct CacheLayout {
  bool marked = false;             // twpack's marker is there
  bool empty = true;               // nothing at all stands in the folder
  std::filesystem::path stranger;  // the first thing found that is none of twpack's; empty when none
  bool has_entry = false;          // a "*.twc" file starting as an entry does
  std::vector<std::filesystem::path> entries, partials;
  std::optional<Failure> error;  // why the folder (or a shard in it) could not be listed: list_folder's
};

// What `folder` holds; links are not followed (one counts as a stranger).
[[nodiscard]] CacheLayout look_at_cache_folder(const std::filesystem::path& folder);

// Whether twpack may take the folder `layout` describes as its cache: it
// carries the marker, or (a cache made before the marker was) holds nothing
// but twpack's layout with at least one entry. An empty folder only when
// `empty_too`.
[[nodiscard]] bool is_twpack_cache(const CacheLayout& layout, bool empty_too);

// Writes the marker into `folder`, beside its place and renamed into it.
// False when it cannot be written; nothing is left beside it then.
[[nodiscard]] bool write_cache_marker(const std::filesystem::path& folder);

}  // namespace twpack
