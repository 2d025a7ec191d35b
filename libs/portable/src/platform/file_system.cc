/*
 * Reads, writes, lists and deletes files through Win32 calls, reporting failures as error codes,
 * empty optionals or flags. Handles sit in owning wrappers, so early returns close them. The
 * thread's last error links the steps: clear_read_only() sets it again for callers that read it
 * afterwards. OutputFile keeps its first error and ignores later writes, which lets
 * write_whole_file() send all its pieces and ask once at the end.
 */
#include "platform/file_system.h"

#include <algorithm>

#include "platform/handles.h"

namespace portable::platform {
namespace {

// Others may read, write, rename or delete a file while it is open here, so these handles do not
// block them.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Keeps a failed call that left no error code from being returned as ERROR_SUCCESS.
DWORD last_error_or(DWORD fallback) {
  const DWORD error = ::GetLastError();
  return error != ERROR_SUCCESS ? error : fallback;
}

// Clears the read-only attribute of the file at `path`; false when it was
// not set or could not be cleared (the caller's error stands then).
bool clear_read_only(const SystemPath& path) {
  // The attribute calls can change the last error, so both failing paths set ERROR_ACCESS_DENIED
  // again: it is the error that brought the callers here.
  const DWORD attributes = ::GetFileAttributesW(as_wide(path));
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_READONLY) == 0 ||
      (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    ::SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  if (::SetFileAttributesW(as_wide(path), attributes & ~FILE_ATTRIBUTE_READONLY)) return true;
  ::SetLastError(ERROR_ACCESS_DENIED);
  return false;
}

UniqueFile open_for_reading(const SystemPath& path) {
  return UniqueFile(::CreateFileW(as_wide(path), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
}

std::optional<std::vector<std::uint8_t>> read_open_file(HANDLE file) {
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(file, &size) || size.QuadPart < 0) return std::nullopt;
  // Read straight into the buffer; the file may grow or shrink meanwhile, so
  // reading goes on to the end whatever the size said.
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size.QuadPart) + 1);
  // The spare byte lets an unchanged file end without growth: 10 bytes fill 10 of 11, and the next
  // read returns 0.
  std::size_t filled = 0;
  while (true) {
    // With no room left a read would return 0 bytes and pass for the end of the file, so a full
    // buffer grows by 1 MiB first.
    if (filled == bytes.size()) bytes.resize(bytes.size() + (1 << 20));
    const std::size_t room = std::min<std::size_t>(bytes.size() - filled, 1u << 30);
    DWORD read = 0;
    if (!::ReadFile(file, bytes.data() + filled, static_cast<DWORD>(room), &read, nullptr)) return std::nullopt;
    if (read == 0) break;
    filled += read;
  }
  bytes.resize(filled);
  return bytes;
}

}  // namespace

// Cuts at the last separator of either kind: "C:\a\b" gives "C:\a", "C:\a" gives "C:", and a bare
// name gives an empty path.
SystemPath parent_directory(const SystemPath& path) {
  const std::size_t separator = path.find_last_of(u"\\/");
  return separator == SystemPath::npos ? SystemPath() : path.substr(0, separator);
}

// Asks for no read or write access, which metadata does not need. FILE_FLAG_BACKUP_SEMANTICS is
// what lets CreateFileW open a folder.
std::optional<FileMetadata> file_metadata(const SystemPath& path) {
  // Opening follows links, so the metadata is that of the target.
  UniqueFile file(::CreateFileW(as_wide(path), 0, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                                nullptr));
  if (!file) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION information{};
  if (!::GetFileInformationByHandle(file.get(), &information)) return std::nullopt;
  FileMetadata metadata;
  metadata.is_directory = (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  // Widened before the shift, or the high half would be lost: high 1 and low 5 make 4294967301.
  metadata.size = (std::uint64_t{information.nFileSizeHigh} << 32) | information.nFileSizeLow;
  return metadata;
}

ExistingFile open_existing_file(const SystemPath& path) {
  ExistingFile existing;
  existing.file = open_for_reading(path);
  if (existing.file) {
    existing.exists = true;
  } else {
    const DWORD error = ::GetLastError();
    // A file that is there but cannot be opened, for example because another process does not
    // share it, exists without a handle.
    existing.exists = error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
  }
  return existing;
}

// Each read overwrites `buffer`, so `consume` must be done with its span when it returns. The
// buffer must not be empty, because a read of 0 bytes counts as the end.
bool read_through(HANDLE file, std::span<std::uint8_t> buffer,
                  const std::function<void(std::span<const std::uint8_t>)>& consume) {
  const DWORD room = buffer.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(buffer.size());
  while (true) {
    DWORD read = 0;
    if (!::ReadFile(file, buffer.data(), room, &read, nullptr)) return false;
    if (read == 0) return true;
    consume(buffer.first(read));
  }
}

std::optional<std::vector<std::uint8_t>> read_whole_file(const SystemPath& path) {
  UniqueFile file = open_for_reading(path);
  if (!file) return std::nullopt;
  return read_open_file(file.get());
}

OutputFile::OutputFile(const SystemPath& path) {
  const auto open = [&] {
    return UniqueFile(::CreateFileW(as_wide(path), GENERIC_WRITE, kShareAll, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
  };
  file_ = open();
  // CREATE_ALWAYS is refused on a read-only file, so the attribute is cleared and the open tried
  // once more.
  if (!file_ && ::GetLastError() == ERROR_ACCESS_DENIED && clear_read_only(path)) file_ = open();
  if (!file_) error_ = last_error_or(ERROR_GEN_FAILURE);
}

void OutputFile::write(std::span<const std::uint8_t> bytes) {
  // WriteFile takes a 32-bit count, so 2.5 GiB goes out in at least three pieces. A short write
  // continues with the rest, and an error ends this call and turns later ones into no-ops.
  while (error_ == ERROR_SUCCESS && !bytes.empty()) {
    const DWORD piece = bytes.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(bytes.size());
    DWORD written = 0;
    if (!::WriteFile(file_.get(), bytes.data(), piece, &written, nullptr)) {
      error_ = last_error_or(ERROR_WRITE_FAULT);
    } else if (written == 0) {
      error_ = ERROR_WRITE_FAULT;
    }
    bytes = bytes.subspan(written);
  }
}

std::optional<std::uint64_t> OutputFile::size() const {
  LARGE_INTEGER size{};
  if (!file_ || !::GetFileSizeEx(file_.get(), &size)) return std::nullopt;
  return static_cast<std::uint64_t>(size.QuadPart);
}

DWORD write_whole_file(const SystemPath& path, std::span<const std::span<const std::uint8_t>> pieces,
                       std::optional<std::uint64_t>* size_on_disk) {
  OutputFile file(path);
  for (std::span<const std::uint8_t> bytes : pieces) file.write(bytes);
  // Asked while the handle is open, and also after a failed write, when the size shows how much
  // arrived.
  if (size_on_disk != nullptr && file.is_open()) *size_on_disk = file.size();
  return file.error();
}

// Tries the folder itself first and climbs only when its parent is missing. With only "C:\a"
// present, "C:\a\b\c" fails, the recursion makes "C:\a\b", and the second try succeeds.
DWORD create_directories(const SystemPath& path) {
  if (path.empty()) return ERROR_PATH_NOT_FOUND;
  if (::CreateDirectoryW(as_wide(path), nullptr)) return ERROR_SUCCESS;
  DWORD error = ::GetLastError();
  if (error == ERROR_ALREADY_EXISTS) {
    const auto metadata = file_metadata(path);
    return metadata && metadata->is_directory ? ERROR_SUCCESS : ERROR_ALREADY_EXISTS;
  }
  if (error != ERROR_PATH_NOT_FOUND) return error;
  const SystemPath parent = parent_directory(path);
  if (parent.empty() || parent == path) return error;
  if (const DWORD parent_error = create_directories(parent); parent_error != ERROR_SUCCESS) return parent_error;
  if (::CreateDirectoryW(as_wide(path), nullptr)) return ERROR_SUCCESS;
  error = ::GetLastError();
  // Another process may have made the folder since the first try.
  return error == ERROR_ALREADY_EXISTS ? ERROR_SUCCESS : error;
}

DWORD delete_file(const SystemPath& path) {
  if (::DeleteFileW(as_wide(path))) return ERROR_SUCCESS;
  const DWORD error = last_error_or(ERROR_GEN_FAILURE);
  // If the second try fails too, the first refusal is what the caller gets.
  if (error == ERROR_ACCESS_DENIED && clear_read_only(path) && ::DeleteFileW(as_wide(path))) return ERROR_SUCCESS;
  return error;
}

std::optional<std::vector<DirectoryEntry>> list_directory(const SystemPath& directory) {
  const SystemPath pattern = directory + u"\\*";
  WIN32_FIND_DATAW data{};
  UniqueFind find(::FindFirstFileExW(as_wide(pattern), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0));
  if (!find) return std::nullopt;
  std::vector<DirectoryEntry> entries;
  do {
    const std::u16string name(reinterpret_cast<const char16_t*>(data.cFileName));
    // Following these two entries would lead remove_tree() back into the folder or up to its
    // parent.
    if (name == u"." || name == u"..") continue;
    entries.push_back({name, data.dwFileAttributes, data.dwReserved0});
  } while (::FindNextFileW(find.get(), &data));
  return entries;
}

bool is_name_surrogate(const DirectoryEntry& entry) noexcept {
  // The tag field has a meaning only for reparse points, so the attribute is tested first.
  return (entry.attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && (entry.reparse_tag & 0x20000000) != 0;
}

// Deletes the contents before the folder, since RemoveDirectoryW takes only empty ones. An error
// does not stop the walk: as much as possible goes, and the first error is returned.
DWORD remove_tree(const SystemPath& path) {
  const DWORD attributes = ::GetFileAttributesW(as_wide(path));
  if (attributes == INVALID_FILE_ATTRIBUTES) return last_error_or(ERROR_FILE_NOT_FOUND);
  const bool is_directory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  if (!is_directory) return delete_file(path);
  // A directory link or junction goes by itself; its target is never entered.
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return ::RemoveDirectoryW(as_wide(path)) ? ERROR_SUCCESS : last_error_or(ERROR_GEN_FAILURE);
  }
  DWORD first_error = ERROR_SUCCESS;
  if (const auto entries = list_directory(path)) {
    for (const DirectoryEntry& entry : *entries) {
      const SystemPath child = path + u"\\" + entry.name;
      DWORD error = ERROR_SUCCESS;
      if ((entry.attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        error = delete_file(child);
      } else if ((entry.attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        error = ::RemoveDirectoryW(as_wide(child)) ? ERROR_SUCCESS : last_error_or(ERROR_GEN_FAILURE);
      } else {
        error = remove_tree(child);
      }
      if (first_error == ERROR_SUCCESS) first_error = error;
    }
  }
  // After an earlier error this call usually fails because the folder is not empty; the earlier
  // code says more and is kept.
  if (!::RemoveDirectoryW(as_wide(path)) && first_error == ERROR_SUCCESS) first_error = last_error_or(ERROR_GEN_FAILURE);
  return first_error;
}

}  // namespace portable::platform
