// What a folder's package will hold: its files listed and their names
// checked before anything is read.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "host/failure.h"
#include "pack/create_options.h"

namespace twpack {

// One file a package takes: where it is read from, its size as listed, and
// its entry name (".\dir\file").
struct FolderFile {
  std::filesystem::path source;
  std::uintmax_t size = 0;
  std::string name;
};

// What a folder's package will hold, listed and checked before anything is
// read: its files sorted by name, and its program.
struct FolderListing {
  std::vector<FolderFile> files;
  std::string executable;                            // the program's entry name (program_entry_name)
  std::filesystem::path program;                     // the program's file below app_dir
  std::vector<std::string> empty_folders;            // folders holding nothing, '/' between names, sorted
  [[nodiscard]] std::uint64_t content_size() const;  // the files' sizes added up
};

// The note that `empty_folders` (FolderListing's) are not packed, one line
// naming the first few: "twpack: note: 2 empty folders are left out, since
// a package carries files (...): cache/tmp, logs"; empty for none.
[[nodiscard]] std::string empty_folders_note(const std::vector<std::string>& empty_folders);

// Lists every file list_folder_files takes below `options.app_dir` (names
// ".\dir\file", sorted by name), the cache folder `options.cache` left out
// when it lies there, and checks the options and names: Brotli settings in
// range, the program a regular file inside the folder (found in any letter
// case, as Windows finds it, and named as the folder has it), every name
// one the launcher takes and Windows can hold (check_windows_names).
// Reads no file. Fails with a one-line message: "not a folder: {app_dir}",
// a bad option, "executable not found in the folder: {path}", or the first
// name that cannot be carried.
[[nodiscard]] Result<FolderListing> list_package_files(const CreateOptions& options);

}  // namespace twpack
