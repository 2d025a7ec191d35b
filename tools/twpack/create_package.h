// Turns an application folder into a package file.
#pragma once

#include <filesystem>
#include <string>

namespace twpack {

struct CreateOptions {
  std::filesystem::path app_dir;
  std::string executable;  // relative to app_dir, '/' or '\' between components
  std::filesystem::path output;
  int quality = 11;  // Brotli quality, 0 to 11
  int window = 24;   // Brotli window bits, 10 to 24
  unsigned jobs = 0; // worker threads; 0 means one per core
  bool progress = false;  // a progress line on standard error while packing
};

// Packs every regular file below `app_dir` (names ".\dir\file", sorted by
// name), compressing on `jobs` threads, and writes the package to `output`
// through a temporary file beside it that is renamed into place, so a failure
// leaves nothing at `output`. Names Windows cannot hold are refused before
// anything is packed (windows_name_problems). Identical input gives
// identical bytes. Returns an empty text on success, else a one-line error
// message.
[[nodiscard]] std::string create_package(const CreateOptions& options);

}  // namespace twpack
