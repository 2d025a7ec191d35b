// The walk of an application folder through Win32, every call on the
// extended-length form of its path, so that files whose paths pass 260
// characters are found and read. Links are symbolic links and junctions
// (name-surrogate reparse points); Wine reports a link to a folder as a
// reparse point without a tag, which counts as one too. Other reparse points
// (cloud placeholders, deduplicated files) are the files and folders they
// stand for.
#include <windows.h>

#include <algorithm>
#include <string>

#include "extended_path_win.h"
#include "file_system.h"
#include "folder_walk.h"
#include "path_text.h"
#include "platform/file_system_win.h"
#include "platform/handles_win.h"

namespace twpack {
namespace {

namespace fs = std::filesystem;
namespace platform = portable::platform;

constexpr const char* kSkipHint = " (--skip-special leaves it out)";
constexpr const char* kFollowHint = " (--follow-links packs what links point to)";

// What a path resolves to, links followed.
struct Resolved {
  DWORD error = ERROR_SUCCESS;  // why it could not be opened
  bool is_folder = false;
  std::wstring path;  // the final path in plain form; empty when unknown
};

Resolved resolve(const fs::path& path) {
  Resolved resolved;
  const platform::UniqueFile file(::CreateFileW(wide(extended_path(path)), 0,
                                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file) {
    resolved.error = ::GetLastError() != ERROR_SUCCESS ? ::GetLastError() : DWORD{ERROR_GEN_FAILURE};
    return resolved;
  }
  BY_HANDLE_FILE_INFORMATION information{};
  if (::GetFileInformationByHandle(file.get(), &information)) {
    resolved.is_folder = (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  }
  std::wstring final_path(MAX_PATH, L'\0');
  while (true) {
    const DWORD length = ::GetFinalPathNameByHandleW(file.get(), final_path.data(),
                                                     static_cast<DWORD>(final_path.size()), VOLUME_NAME_DOS);
    if (length == 0) return resolved;
    if (length < final_path.size()) {
      final_path.resize(length);
      break;
    }
    final_path.resize(length);
  }
  resolved.path = without_extended_prefix(std::move(final_path));
  return resolved;
}

// Windows compares names without regard to case.
bool same_path(std::wstring_view a, std::wstring_view b) {
  return ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
         CSTR_EQUAL;
}

// True when `path` lies below the folder `root` (both final paths).
bool lies_below(std::wstring_view path, std::wstring_view root) {
  if (root.empty()) return false;
  const std::size_t length = root.ends_with(L'\\') ? root.size() : root.size() + 1;
  if (path.size() <= length || path[length - 1] != L'\\') return false;
  return same_path(path.substr(0, root.size()), root);
}

class Walk {
 public:
  Walk(const fs::path& app_dir, const WalkOptions& options) : options_(options), root_(resolve(app_dir).path) {}

  Status folder(const fs::path& dir, const fs::path& relative) {
    if (!options_.left_out.empty() && same_existing_file(dir, options_.left_out).value_or(false)) return {};
    const auto entries = platform::list_directory(extended_path(dir));
    if (!entries) {
      const DWORD error = entries.failure().os_code().value_or(ERROR_GEN_FAILURE);
      return Failure::message("cannot list " + path_text(dir) + ": " + error_from_win32(error).message());
    }
    walking_.push_back(resolve(dir).path);
    for (const platform::DirectoryEntry& listed : *entries) {
      const std::u16string_view name = platform::last_component(listed.path.shown());
      const fs::path name_path(std::wstring(name.begin(), name.end()));
      if (Status taken = entry(dir / name_path, relative / name_path, listed); !taken) return taken;
    }
    walking_.pop_back();
    return {};
  }

  std::vector<FoundFile> files;

 private:
  Status entry(const fs::path& path, const fs::path& relative, const platform::DirectoryEntry& listed) {
    if ((listed.attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
        (listed.reparse_tag == 0 || platform::is_name_surrogate(listed))) {
      return link(path, relative);
    }
    if ((listed.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return folder(path, relative);
    if ((listed.attributes & FILE_ATTRIBUTE_DEVICE) != 0) {
      if (options_.skip_special) return {};
      return Failure::message(path_text(path) +
                              " is neither a regular file nor a folder: only regular files and folders are packed" +
                              kSkipHint);
    }
    return take(path, relative);
  }

  Status link(const fs::path& path, const fs::path& relative) {
    const Resolved target = resolve(path);
    if (target.error != ERROR_SUCCESS) {
      if (options_.skip_special) return {};
      if (target.error == ERROR_CANT_RESOLVE_FILENAME) return Failure::message(path_text(path) + " is a link loop" + kSkipHint);
      if (target.error == ERROR_FILE_NOT_FOUND || target.error == ERROR_PATH_NOT_FOUND) {
        return Failure::message(path_text(path) + " is a dangling link: what it points to does not exist" +
                                kSkipHint);
      }
      return Failure::message("cannot follow the link " + path_text(path) + ": " +
                              error_from_win32(target.error).message());
    }
    const std::string resolved = path_text(fs::path(target.path));
    if (target.is_folder) {
      if (!options_.follow_links) {
        return Failure::message(path_text(path) + " is a link to a folder, " + resolved + kFollowHint);
      }
      const bool loops = std::any_of(walking_.begin(), walking_.end(),
                                     [&](const std::wstring& walked) { return same_path(walked, target.path); });
      if (loops) {
        if (options_.skip_special) return {};
        return Failure::message(path_text(path) + " is a link loop: it leads back to " + resolved + kSkipHint);
      }
      return folder(path, relative);
    }
    if (!options_.follow_links && !lies_below(target.path, root_)) {
      return Failure::message(path_text(path) + " links to " + resolved + ", outside the folder" + kFollowHint);
    }
    return take(path, relative);
  }

  Status take(const fs::path& path, const fs::path& relative) {
    files.push_back({path, relative, size_of_file(path).value_or(0)});
    return {};
  }

  const WalkOptions options_;
  const std::wstring root_;         // the folder's final path
  std::vector<std::wstring> walking_;  // the folders being walked, as final paths
};

}  // namespace

Result<std::vector<FoundFile>> list_folder_files(const fs::path& app_dir, const WalkOptions& options) {
  Walk walk(app_dir, options);
  if (Status walked = walk.folder(app_dir, {}); !walked) return walked.failure();
  return std::move(walk.files);
}

}  // namespace twpack
