/*
 * Answers folder questions through the error_code forms of std::filesystem, so that failures come
 * back as values. Entries are typed without following links, while follow_link and final_path
 * follow each one.
 */
#include "host/folder_lister.h"

#include "host/output_checks.h"

namespace twpack {

namespace fs = std::filesystem;

std::error_code list_folder(const fs::path& folder, const std::function<bool(const FolderEntry&)>& visit) {
  std::error_code error;
  fs::directory_iterator entries(folder, error);
  if (error) return error;
  for (const fs::directory_iterator end; entries != end; entries.increment(error)) {
    if (error) return error;
    FolderEntry entry;
    entry.path = entries->path();
    entry.name = entry.path.filename();
    entry.type = fs::symlink_status(entry.path, entry.error).type();
    if (!visit(entry)) return {};
  }
  // A failed increment can itself end the loop, so its error is returned here rather than success.
  return error;
}

LinkTarget follow_link(const fs::path& path) {
  LinkTarget target;
  // status goes first because it tells a loop from a missing target; canonical then adds the path.
  const fs::file_status status = fs::status(path, target.error);
  if (target.error) {
    target.end = target.error == std::errc::too_many_symbolic_link_levels ? LinkTarget::End::kLoop
                 : target.error == std::errc::no_such_file_or_directory   ? LinkTarget::End::kDangling
                                                                          : LinkTarget::End::kUnreachable;
    return target;
  }
  target.resolved = fs::canonical(path, target.error);
  if (target.error) {
    target.end = LinkTarget::End::kUnresolved;
    return target;
  }
  target.end = LinkTarget::End::kReached;
  target.type = status.type();
  return target;
}

fs::path final_path(const fs::path& path) {
  std::error_code error;
  fs::path final = fs::canonical(path, error);
  // absolute leaves links and ".." as they stand.
  if (error) final = fs::absolute(path, error);
  return final;
}

bool same_final_path(const fs::path& a, const fs::path& b) { return a == b; }

// The root itself counts as inside here.
bool lies_below_final_path(const fs::path& path, const fs::path& root) { return lies_inside(path, root); }

}  // namespace twpack
