#include "pack/folder_listing.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "host/file_system.h"
#include "host/output_checks.h"
#include "host/path_text.h"
#include "pack/program_name.h"
#include "pack/windows_names.h"
#include "package/package.h"
#include "text/unicode.h"
#include "text/utf.h"

namespace twpack {
namespace {

namespace fs = std::filesystem;

// stored_entry_name of `relative`; empty when the path is not valid Unicode
// text.
std::string entry_name(const fs::path& relative) {
  std::string name = stored_entry_name(relative);
  if (!portable::text::is_valid_utf8(name)) return {};
  return name;
}

}  // namespace

std::uint64_t FolderListing::content_size() const {
  std::uint64_t total = 0;
  for (const FolderFile& file : files) total += file.size;
  return total;
}

std::string empty_folders_note(const std::vector<std::string>& empty_folders) {
  constexpr std::size_t kShown = 5;
  if (empty_folders.empty()) return {};
  const std::size_t count = empty_folders.size();
  std::string note = "twpack: note: " + std::to_string(count) +
                     (count == 1 ? " empty folder is" : " empty folders are") +
                     " left out, since a package carries files (the program must make " + (count == 1 ? "it" : "them") +
                     ", or put a file in " + (count == 1 ? "it" : "each") + "): ";
  for (std::size_t i = 0; i < count && i < kShown; ++i) {
    if (i > 0) note += ", ";
    note += empty_folders[i];
  }
  if (count > kShown) note += " and " + std::to_string(count - kShown) + " more";
  return note + "\n";
}

Result<FolderListing> list_package_files(const CreateOptions& options) {
  if (const auto type = followed_file_type(options.app_dir); !type || *type != fs::file_type::directory) {
    return Failure::message("not a folder: " + path_text(options.app_dir));
  }
  if (options.quality < kLowestQuality || options.quality > kHighestQuality) {
    return quality_out_of_range(std::to_string(options.quality));
  }
  if (options.window < kSmallestWindow || options.window > kLargestWindow) {
    return window_out_of_range(std::to_string(options.window));
  }
  FolderListing listing;
  auto executable = program_entry_name(options.app_dir, options.executable);
  if (!executable) return executable.failure();
  listing.executable = std::move(executable).value();
  std::string relative_executable = listing.executable.substr(2);
  std::replace(relative_executable.begin(), relative_executable.end(), '\\', '/');
  listing.program = options.app_dir / text_path(relative_executable);
  if (const auto type = followed_file_type(listing.program); !type || *type != fs::file_type::regular) {
    // Found as Windows finds it, whatever the letter case (on Linux too, so
    // that one project file builds on both hosts).
    const std::optional<std::string> same =
        same_name_in_another_case(options.app_dir, options.walk, relative_executable);
    if (!same) {
      return Failure::message("executable not found in the folder: " + path_text(listing.program) +
                              program_hint(options.app_dir, options.walk, relative_executable));
    }
    auto found_name = program_entry_name(options.app_dir, *same);
    if (!found_name) return found_name.failure();
    listing.executable = std::move(found_name).value();
    listing.program = options.app_dir / text_path(*same);
  }

  // The cache is twpack's, never the application's: a cache folder inside
  // the folder is left out (one that holds the folder goes unused).
  WalkOptions walk = options.walk;
  if (!options.cache.empty() && !lies_inside(options.app_dir, options.cache)) walk.left_out = options.cache;
  auto found = list_folder_files(options.app_dir, walk);
  if (!found) return found.failure();
  listing.files.reserve(found->files.size());
  for (FoundFile& file : found->files) {
    std::string name = entry_name(file.relative);
    if (name.empty()) return Failure::message("file name is not valid Unicode: " + path_text(file.source));
    if (!portable::package::is_contained_name(name)) {
      return Failure::message("file name cannot be carried: " + path_text(file.source));
    }
    listing.files.push_back({std::move(file.source), file.size, std::move(name)});
  }
  std::sort(listing.files.begin(), listing.files.end(),
            [](const FolderFile& a, const FolderFile& b) { return a.name < b.name; });
  // The program's name as the folder has it: on Windows the file system
  // found it in any letter case, and the launcher compares names exactly.
  if (std::none_of(listing.files.begin(), listing.files.end(),
                   [&](const FolderFile& file) { return file.name == listing.executable; })) {
    const std::string wanted = portable::text::to_lower(listing.executable);
    for (const FolderFile& file : listing.files) {
      if (portable::text::to_lower(file.name) == wanted) {
        listing.executable = file.name;
        listing.program = file.source;
        break;
      }
    }
  }

  // Names the launcher refuses, or that Windows cannot keep apart.
  std::vector<fs::path> relative_files;
  relative_files.reserve(listing.files.size());
  for (const FolderFile& file : listing.files)
    relative_files.push_back(file.source.lexically_relative(options.app_dir));
  if (Status names = check_windows_names(relative_files); !names) return names.failure();
  for (const fs::path& folder : found->empty_folders) {
    std::string name = path_text(folder);
    std::replace(name.begin(), name.end(), '\\', '/');
    listing.empty_folders.push_back(std::move(name));
  }
  std::sort(listing.empty_folders.begin(), listing.empty_folders.end());
  return listing;
}

}  // namespace twpack
