// The walk's decisions and messages, over the system's listing
// (folder_lister.h): what is taken, what is followed, left out or refused.
#include "pack/folder_walk.h"

#include <algorithm>
#include <string>

#include "host/file_io.h"
#include "host/file_system.h"
#include "host/folder_lister.h"
#include "host/path_text.h"

namespace twpack {
namespace {

namespace fs = std::filesystem;

// Both hints begin with a space because they are appended directly to a message. They name the
// option that would let the walk go on.
constexpr const char* kSkipHint = " (--skip-special leaves it out)";
constexpr const char* kFollowHint = " (--follow-links packs what links point to)";

class Walk {
 public:
  Walk(const WalkOptions& options, const fs::path& app_dir) : options_(options), root_(final_path(app_dir)) {}

  // Walks the folder `dir`, whose files the package names below `relative`.
  Status folder(const fs::path& dir, const fs::path& relative) {
    if (!options_.left_out.empty()) {
      // Left out only when it surely is that file.
      const auto same = same_existing_file(dir, options_.left_out);
      if (same && *same && **same) return {};
    }
    walking_.push_back(final_path(dir));
    Status taken;
    bool listed_any = false;
    Status listed = list_folder(dir, [&](const FolderEntry& found_entry) {
      listed_any = true;
      taken = entry(found_entry, relative / found_entry.name);
      return taken.ok();
    });
    if (!taken) return taken;
    if (!listed) return listed;
    if (!listed_any && !relative.empty()) found.empty_folders.push_back(relative);
    walking_.pop_back();
    return {};
  }

  FolderFiles found;

 private:
  Status entry(const FolderEntry& listed, const fs::path& relative) {
    const fs::path& path = listed.path;
    if (!listed.type) return listed.type.failure();
    const fs::file_type type = *listed.type;
    if (type == fs::file_type::directory) return folder(path, relative);
    if (type == fs::file_type::regular) return take(path, relative);
    if (type != fs::file_type::symlink) {
      if (options_.skip_special) return {};
      return Failure::message(path_text(path) + " is " + file_kind_text(type) +
                              ": only regular files and folders are packed" + kSkipHint);
    }
    return link(path, relative);
  }

  Status link(const fs::path& path, const fs::path& relative) {
    const Result<LinkTarget> followed = follow_link(path);
    if (!followed) {
      // What it points to cannot be reached: as a dangling link.
      if (options_.skip_special) return {};
      return followed.failure();
    }
    switch (followed->end) {
      case LinkTarget::End::kReached:
        break;
      case LinkTarget::End::kLoop:
        if (options_.skip_special) return {};
        return Failure::message(path_text(path) + " is a link loop" + kSkipHint);
      case LinkTarget::End::kDangling:
        if (options_.skip_special) return {};
        return Failure::message(path_text(path) + " is a dangling link: what it points to does not exist" + kSkipHint);
    }
    const Result<fs::path> final_target = link_final_path(path);
    if (!final_target) return final_target.failure();
    const fs::path& target_path = *final_target;
    const fs::file_type target_type = followed->type;
    const std::string resolved = path_text(target_path);
    if (target_type == fs::file_type::directory) {
      if (!options_.follow_links) {
        return Failure::message(path_text(path) + " is a link to a folder, " + resolved + kFollowHint);
      }
      const bool loops = std::any_of(walking_.begin(), walking_.end(),
                                     [&](const fs::path& walked) { return same_final_path(walked, target_path); });
      if (loops) {
        if (options_.skip_special) return {};
        return Failure::message(path_text(path) + " is a link loop: it leads back to " + resolved + kSkipHint);
      }
      return folder(path, relative);
    }
    if (target_type != fs::file_type::regular) {
      if (options_.skip_special) return {};
      return Failure::message(path_text(path) + " links to " + resolved + ", which is " + file_kind_text(target_type) +
                              ": only regular files and folders are packed" + kSkipHint);
    }
    if (!options_.follow_links && !lies_below_final_path(target_path, root_)) {
      return Failure::message(path_text(path) + " links to " + resolved + ", outside the folder" + kFollowHint);
    }
    return take(path, relative);
  }

  Status take(const fs::path& path, const fs::path& relative) {
    // A size that cannot be read counts as none: reading the file says why.
    const Result<std::uintmax_t> size = size_of_file(path);
    found.files.push_back({path, relative, size ? *size : 0});
    return {};
  }

  const WalkOptions options_;
  const fs::path root_;            // the folder's final path
  std::vector<fs::path> walking_;  // the folders being walked, as final paths
};

}  // namespace

Result<FolderFiles> list_folder_files(const fs::path& app_dir, const WalkOptions& options) {
  Walk walk(options, app_dir);
  if (Status walked = walk.folder(app_dir, {}); !walked) return walked.failure();
  // `found` is a member and not a local variable, so without std::move the lists would be copied.
  return std::move(walk.found);
}

}  // namespace twpack
