// What the create command (and build's packing) is asked to do, and the
// Brotli settings' ranges.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "host/failure.h"
#include "pack/folder_walk.h"

namespace twpack {

struct CreateOptions {
  std::filesystem::path app_dir;
  std::string executable;  // relative to app_dir, '/' or '\' between components
  std::filesystem::path output;
  int quality = 11;       // Brotli quality, 0 to 11
  int window = 24;        // Brotli window bits, 10 to 24
  unsigned jobs = 0;      // worker threads; 0 means one per processor the process may use
  bool progress = false;  // a progress line on standard error while packing
  WalkOptions walk{};     // which files below app_dir are taken (list_folder_files)
  // The compression cache's folder (see compression_cache.h); empty for
  // none. One that cannot be used is a warning, not a failure.
  std::filesystem::path cache{};
  // build: the launcher the package goes into and the size of the launcher
  // it is copied from. A package that would make it larger than Windows
  // loads as a program is refused before anything is written.
  std::filesystem::path launcher_output{};
  std::uint64_t stub_size = 0;
};

// The Brotli settings a package takes: quality 0 to 11, window bits 10 to 24.
inline constexpr int kLowestQuality = 0, kHighestQuality = 11, kSmallestWindow = 10, kLargestWindow = 24;

// "--quality must be between 0 and 11: {given}" and its --window twin: the
// one text of each, for the command line and for options given here.
[[nodiscard]] Failure quality_out_of_range(std::string_view given);
[[nodiscard]] Failure window_out_of_range(std::string_view given);

}  // namespace twpack
