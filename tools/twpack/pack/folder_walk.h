// Which files of an application folder create and build take: regular files
// and folders only, and links that stay inside the folder, unless the user
// says otherwise.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "host/failure.h"

namespace twpack {

struct WalkOptions {
  bool skip_special = false;  // --skip-special: leave out special files, dangling links and link loops
  bool follow_links = false;  // --follow-links: take what links point to, wherever it is, folders too
  // A folder whose content is never taken nor looked at (the compression
  // cache's), wherever the walk meets it, under any spelling: the same
  // folder (same_existing_file). Empty for none.
  std::filesystem::path left_out{};
};

struct FoundFile {
  std::filesystem::path source;    // the path to read (perhaps a link)
  std::filesystem::path relative;  // below the folder, as the package names it
  std::uintmax_t size = 0;         // 0 when unknown
};

// What the walk found: the files, and the folders that hold nothing at all
// (below the folder, as the package would name them), which a package of
// files cannot carry.
struct FolderFiles {
  std::vector<FoundFile> files;
  std::vector<std::filesystem::path> empty_folders;
};

// Every file below `app_dir`, in no particular order, and its empty folders. A regular file is
// taken; a folder is walked; a symbolic link to a regular file inside
// `app_dir` is taken as that file under the link's name. Fails with one line
// naming the first path that is none of these: a special file (FIFO,
// socket, device), a dangling link or a link loop (all left out with
// `skip_special`), a link to a file outside `app_dir` or a link to a folder
// (both followed with `follow_links`, a folder link back into a folder being
// walked counting as a loop); or "cannot list {folder}: {reason}".
[[nodiscard]] Result<FolderFiles> list_folder_files(const std::filesystem::path& app_dir, const WalkOptions& options);

}  // namespace twpack
