// Turns an application folder into a package file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "failure.h"
#include "folder_walk.h"

namespace twpack {

struct CreateOptions {
  std::filesystem::path app_dir;
  std::string executable;  // relative to app_dir, '/' or '\' between components
  std::filesystem::path output;
  int quality = 11;  // Brotli quality, 0 to 11
  int window = 24;   // Brotli window bits, 10 to 24
  unsigned jobs = 0; // worker threads; 0 means one per core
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

// The most a program image may take for Windows to load it: 2 GiB.
inline constexpr std::uint64_t kLargestLoadableImage = std::uint64_t{1} << 31;

// Packs every file list_folder_files takes below `app_dir` (names ".\dir\file", sorted by
// name), compressing on `jobs` threads, each file read and compressed a
// piece at a time and its payload kept in a temporary file beside `output`
// (or taken from the cache), and writes the package to `output`
// through a temporary file beside it that is renamed into place, so a failure
// leaves nothing at `output`. Names Windows cannot hold are refused before
// anything is packed (check_windows_names). Identical input gives identical
// bytes, with the cache or without. Warnings (a cache that cannot be used
// or written) go to standard error, one line each. Fails with a one-line
// message: a bad option or name, an output inside `app_dir`
// (check_output), the first file that could not be read or packed (or
// compresses past the 4 GiB - 1 bytes a package entry holds), a package too
// large for `launcher_output`, or the write that failed.
[[nodiscard]] Status create_package(const CreateOptions& options);

}  // namespace twpack
