#include "host/folder_lister.h"

#include "host/file_failures.h"
#include "host/output_checks.h"

namespace twpack {

namespace fs = std::filesystem;

Status list_folder(const fs::path& folder, const std::function<bool(const FolderEntry&)>& visit) {
  std::error_code error;
  fs::directory_iterator entries(folder, error);
  if (error) return step_failure("list", folder, error);
  for (const fs::directory_iterator end; entries != end; entries.increment(error)) {
    if (error) return step_failure("list", folder, error);
    FolderEntry entry;
    entry.path = entries->path();
    entry.name = entry.path.filename();
    const fs::file_type type = fs::symlink_status(entry.path, error).type();
    if (error) {
      entry.type = step_failure("read", entry.path, error);
    } else {
      entry.type = type;
    }
    if (!visit(entry)) return {};
  }
  if (error) return step_failure("list", folder, error);
  return {};
}

Result<LinkTarget> follow_link(const fs::path& path) {
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  if (error == std::errc::too_many_symbolic_link_levels) return LinkTarget{LinkTarget::End::kLoop, {}};
  if (error == std::errc::no_such_file_or_directory) return LinkTarget{LinkTarget::End::kDangling, {}};
  if (error) return step_failure("follow the link", path, error);
  return LinkTarget{LinkTarget::End::kReached, status.type()};
}

Result<fs::path> link_final_path(const fs::path& path) {
  std::error_code error;
  fs::path resolved = fs::canonical(path, error);
  if (error) return step_failure("follow the link", path, error);
  return resolved;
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
