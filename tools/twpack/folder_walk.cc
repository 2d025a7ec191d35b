/*
 * Lists the files of an application folder depth first, following links as far as the options
 * allow. Walk::folder hands its entries to entry, which sorts them by their own type: folders
 * recurse, regular files go to take, and links go to link, which judges the target and ends in
 * folder, take, a skip or a failure. The first failure stops the whole walk. The walk shares two
 * things across its recursion: the growing `files` and walking_, the chain of open folders by
 * which link loops are recognised.
 */
#include "folder_walk.h"

#include <algorithm>
#include <string>
#include <system_error>

#include "file_system.h"
#include "output_checks.h"
#include "path_text.h"

namespace twpack {
namespace {

namespace fs = std::filesystem;

constexpr const char* kSkipHint = " (--skip-special leaves it out)";
constexpr const char* kFollowHint = " (--follow-links packs what links point to)";

std::string special_kind(fs::file_type type) {
  switch (type) {
    case fs::file_type::block: return "a block device";
    case fs::file_type::character: return "a character device";
    case fs::file_type::fifo: return "a FIFO";
    case fs::file_type::socket: return "a socket";
    default: return "neither a regular file nor a folder";
  }
}

class Walk {
 public:
  // Link targets are compared with root_ in resolved form, so it is made canonical as well; an
  // absolute path is the fallback when that fails.
  Walk(const fs::path& app_dir, const WalkOptions& options) : app_dir_(app_dir), options_(options) {
    std::error_code error;
    root_ = fs::canonical(app_dir, error);
    if (error) root_ = fs::absolute(app_dir, error);
  }

  // The folder to leave out is recognised by identity, not by spelling; when the comparison gives
  // no answer, the folder is walked.
  Status folder(const fs::path& dir) {
    if (!options_.left_out.empty() && same_existing_file(dir, options_.left_out).value_or(false)) return {};
    std::error_code error;
    const fs::path canonical = fs::canonical(dir, error);
    if (!error) walking_.push_back(canonical);
    // Captures `error` by reference, so it reports the code held when it is called. The iterator's
    // constructor overwrites what canonical left there.
    const auto cannot_list = [&] { return Failure::message("cannot list " + path_text(dir) + ": " + error.message()); };
    fs::directory_iterator entries(dir, error);
    if (error) return cannot_list();
    for (const fs::directory_iterator end; entries != end; entries.increment(error)) {
      if (error) return cannot_list();
      if (Status taken = entry(entries->path()); !taken) return taken;
    }
    // A failed increment turns the iterator into the end iterator, so the loop stops before its
    // own check; without this one a partly read folder would pass as complete.
    if (error) return cannot_list();
    // When canonical failed, nothing was pushed and `canonical` is empty, so the parent's entry
    // must stay. Failing returns skip the pop, which does no harm because the walk ends with them.
    if (!walking_.empty() && walking_.back() == canonical) walking_.pop_back();
    return {};
  }

  std::vector<FoundFile> files;

 private:
  // symlink_status looks at the entry itself, so a link reaches link() and is not mistaken for its
  // target.
  Status entry(const fs::path& path) {
    std::error_code error;
    const fs::file_status own = fs::symlink_status(path, error);
    if (error) return Failure::message("cannot read " + path_text(path) + ": " + error.message());
    if (own.type() == fs::file_type::directory) return folder(path);
    if (own.type() == fs::file_type::regular) return take(path);
    if (own.type() != fs::file_type::symlink) {
      if (options_.skip_special) return {};
      return Failure::message(path_text(path) + " is " + special_kind(own.type()) +
                              ": only regular files and folders are packed" + kSkipHint);
    }
    return link(path);
  }

  Status link(const fs::path& path) {
    std::error_code error;
    const fs::file_status target = fs::status(path, error);
    if (error) {
      if (options_.skip_special) return {};
      if (error == std::errc::too_many_symbolic_link_levels) {
        return Failure::message(path_text(path) + " is a link loop" + kSkipHint);
      }
      if (error == std::errc::no_such_file_or_directory) {
        return Failure::message(path_text(path) + " is a dangling link: what it points to does not exist" +
                                kSkipHint);
      }
      return Failure::message("cannot follow the link " + path_text(path) + ": " + error.message());
    }
    const fs::path resolved = fs::canonical(path, error);
    if (error) return Failure::message("cannot follow the link " + path_text(path) + ": " + error.message());
    if (target.type() == fs::file_type::directory) {
      if (!options_.follow_links) {
        return Failure::message(path_text(path) + " is a link to a folder, " + path_text(resolved) + kFollowHint);
      }
      // Only folders still open count: in app/a, a link to app is a loop, while a link to a
      // sibling folder already finished is walked again and its files are listed a second time
      // under the link's name.
      if (std::find(walking_.begin(), walking_.end(), resolved) != walking_.end()) {
        if (options_.skip_special) return {};
        return Failure::message(path_text(path) + " is a link loop: it leads back to " + path_text(resolved) +
                                kSkipHint);
      }
      // Goes on with the link's own path, not the resolved one, so the files below keep names
      // inside the application folder.
      return folder(path);
    }
    if (target.type() != fs::file_type::regular) {
      if (options_.skip_special) return {};
      return Failure::message(path_text(path) + " links to " + path_text(resolved) + ", which is " +
                              special_kind(target.type()) + ": only regular files and folders are packed" +
                              kSkipHint);
    }
    if (!options_.follow_links && !lies_inside(resolved, root_)) {
      return Failure::message(path_text(path) + " links to " + path_text(resolved) + ", outside the folder" +
                              kFollowHint);
    }
    return take(path);
  }

  // The relative name is worked out from the text of the paths alone: "app/lib/x" under "app"
  // gives "lib/x", even where lib is a link. A file whose size cannot be read is still listed,
  // with size 0.
  Status take(const fs::path& path) {
    std::error_code error;
    const std::uintmax_t size = fs::file_size(path, error);
    files.push_back({path, path.lexically_relative(app_dir_), error ? 0 : size});
    return {};
  }

  const fs::path app_dir_;
  const WalkOptions options_;
  fs::path root_;
  std::vector<fs::path> walking_;  // the folders being walked, resolved
};

}  // namespace

Result<std::vector<FoundFile>> list_folder_files(const fs::path& app_dir, const WalkOptions& options) {
  Walk walk(app_dir, options);
  if (Status walked = walk.folder(app_dir); !walked) return walked.failure();
  return std::move(walk.files);
}

}  // namespace twpack
