// Turns an application folder into a package file.
#pragma once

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
};

// Packs every file list_folder_files takes below `app_dir` (names
// ".\dir\file", sorted by name), compressing on `jobs` threads, and writes the package to `output`
// through a temporary file beside it that is renamed into place, so a failure
// leaves nothing at `output`. Names Windows cannot hold are refused before
// anything is packed (check_windows_names). Identical input gives identical
// bytes. Fails with a one-line message: a bad option or name, an output
// inside `app_dir` (check_output), or the first
// file that could not be read or packed, or the write that failed.
[[nodiscard]] Status create_package(const CreateOptions& options);

}  // namespace twpack
