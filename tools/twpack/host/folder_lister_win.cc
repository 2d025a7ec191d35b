// Every call on the extended-length form of its path (extended_path).
#include <windows.h>

#include <string>

#include "host/extended_path_win.h"
#include "host/file_failures.h"
#include "host/folder_lister.h"
#include "platform/file_system_win.h"
#include "platform/handles_win.h"

namespace twpack {
namespace {

namespace fs = std::filesystem;
namespace platform = portable::platform;

// What a path resolves to, links followed.
struct Resolved {
  DWORD error = ERROR_SUCCESS;  // why it could not be opened
  bool is_folder = false;
  std::wstring path;  // the final path in plain form; empty when unknown
};

// Opens what `path` leads to and asks the handle for its kind and final path. A failed open sets
// `error`; a failed path query leaves `error` clear and `path` empty, which follow_link still
// reports as reached.
Resolved resolve(const fs::path& path) {
  Resolved resolved;
  // Access 0 asks for attributes without the right to read the contents, and full sharing avoids
  // clashes with other users of the file. FILE_FLAG_BACKUP_SEMANTICS is needed to open a folder,
  // and leaving out FILE_FLAG_OPEN_REPARSE_POINT makes the open follow links.
  const platform::UniqueFile file(::CreateFileW(wide(extended_path(path)), 0,
                                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file) {
    // A failed open must not carry ERROR_SUCCESS, which follow_link takes to mean reached.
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
    // On success the length excludes the terminator; when the buffer is too small it includes it.
    // A path of 300 units first gives 301, the buffer grows to 301, and the next call gives 300,
    // which fits.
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

fs::file_type type_of(const platform::DirectoryEntry& listed) {
  // Tested before the folder attribute, because a junction or a link to a folder carries both and
  // would otherwise be listed as a directory.
  if ((listed.attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
      (listed.reparse_tag == 0 || platform::is_name_surrogate(listed))) {
    return fs::file_type::symlink;
  }
  if ((listed.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return fs::file_type::directory;
  if ((listed.attributes & FILE_ATTRIBUTE_DEVICE) != 0) return fs::file_type::unknown;
  return fs::file_type::regular;
}

}  // namespace

Status list_folder(const fs::path& folder, const std::function<bool(const FolderEntry&)>& visit) {
  const auto entries = platform::list_directory(extended_path(folder));
  if (!entries) {
    return step_failure("list", folder, error_from_win32(entries.failure().os_code().value_or(ERROR_GEN_FAILURE)));
  }
  for (const platform::DirectoryEntry& listed : *entries) {
    const std::u16string_view name = platform::last_component(listed.path.shown());
    FolderEntry entry{fs::path(std::wstring(name.begin(), name.end())), {}, type_of(listed)};
    entry.path = folder / entry.name;
    if (!visit(entry)) break;
  }
  return {};
}

Result<LinkTarget> follow_link(const fs::path& path) {
  const Resolved resolved = resolve(path);
  if (resolved.error == ERROR_CANT_RESOLVE_FILENAME) return LinkTarget{LinkTarget::End::kLoop, {}};
  if (resolved.error == ERROR_FILE_NOT_FOUND || resolved.error == ERROR_PATH_NOT_FOUND) {
    return LinkTarget{LinkTarget::End::kDangling, {}};
  }
  if (resolved.error != ERROR_SUCCESS) return step_failure("follow the link", path, error_from_win32(resolved.error));
  return LinkTarget{LinkTarget::End::kReached, resolved.is_folder ? fs::file_type::directory : fs::file_type::regular};
}

Result<fs::path> link_final_path(const fs::path& path) {
  const Resolved resolved = resolve(path);
  if (resolved.error != ERROR_SUCCESS) return step_failure("follow the link", path, error_from_win32(resolved.error));
  return fs::path(resolved.path);
}

fs::path final_path(const fs::path& path) { return fs::path(resolve(path).path); }

bool same_final_path(const fs::path& a, const fs::path& b) { return same_path(a.native(), b.native()); }

bool lies_below_final_path(const fs::path& path, const fs::path& root) {
  const std::wstring_view below = path.native(), folder = root.native();
  if (folder.empty()) return false;
  // The length of the root with its separator, which a drive root already ends in. For C:\app it
  // is 7, so C:\app\x passes, while C:\apple has no separator at index 6 and C:\app itself is too
  // short.
  const std::size_t length = folder.ends_with(L'\\') ? folder.size() : folder.size() + 1;
  if (below.size() <= length || below[length - 1] != L'\\') return false;
  return same_path(below.substr(0, folder.size()), folder);
}

}  // namespace twpack
