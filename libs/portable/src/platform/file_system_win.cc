/*
 * Opens, reads, writes, moves, lists and deletes files through Win32, turning failed calls into a
 * Failure that names the call and the path. Paths reach the system through as_wide(), where an
 * installed check can refuse them. OutputFile stores its first error and step, and status() makes
 * the Failure from them later. delete_file() renames a new file from create_file_beside() over its
 * target and deletes that, and remove_tree() uses it for plain files while taking folder links
 * away without entering them.
 */
#include "platform/file_system_win.h"

#include <algorithm>
#include <atomic>
#include <string>

#include "platform/handles_win.h"
#include "text/utf.h"

namespace portable::platform {
namespace {

// Others may read, write, rename or delete a file while it is open here, so these handles do not
// get in their way.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Null means that paths are not checked. The pointer is shared by all threads without a lock, so
// it has to be set before others use these functions.
PathCheck path_check = nullptr;

// The path as Win32 calls take it; valid while `path` lives unchanged. A
// path the check refuses becomes one no call accepts ("<", an invalid name
// character).
const wchar_t* as_wide(const SystemPath& path) noexcept {
  // Refusing through the path itself makes the call fail in its usual way, so callers need no
  // separate branch. A check that throws would end the process, as this function is noexcept.
  if (path_check != nullptr && !path_check(path.system())) return L"<";
  return reinterpret_cast<const wchar_t*>(path.system().c_str());
}

// Keeps a failed call that left no code from being reported with ERROR_SUCCESS.
DWORD last_error_or(DWORD fallback) {
  const DWORD error = ::GetLastError();
  return error != ERROR_SUCCESS ? error : fallback;
}

// `code` as the failure of the Win32 call `step` on `path`: its text reads
// "{step} {path}: {message} (os error {code})".
Failure os_failure(DWORD code, const char* step, const SystemPath& path) {
  return Failure::os_error(code, std::string(step) + " " + path.text());
}

// The last error of `step` on `path` as a failure; `fallback` when the
// system left none.
Failure last_failure_or(DWORD fallback, const char* step, const SystemPath& path) {
  return os_failure(last_error_or(fallback), step, path);
}

// Clears the read-only attribute of the file at `path`; false when it was
// not set or could not be cleared (the caller's error stands then).
bool clear_read_only(const SystemPath& path) {
  // Both failing paths set ERROR_ACCESS_DENIED again, because the attribute calls can replace it
  // and the callers read the last error afterwards.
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

Result<std::vector<std::uint8_t>> read_open_file(HANDLE file, const SystemPath& path) {
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(file, &size)) return last_failure_or(ERROR_READ_FAULT, "GetFileSizeEx", path);
  if (size.QuadPart < 0) return os_failure(ERROR_READ_FAULT, "GetFileSizeEx", path);
  // Read straight into the buffer; the file may grow or shrink meanwhile, so
  // reading goes on to the end whatever the size said.
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size.QuadPart) + 1);
  // The spare byte saves a growth for an unchanged file: 10 bytes fill 10 of 11, and the next read
  // returns 0. An empty file ends at the first read.
  std::size_t filled = 0;
  while (true) {
    // Without room a read would return 0 bytes and be taken for the end of the file.
    if (filled == bytes.size()) bytes.resize(bytes.size() + (1 << 20));
    // ReadFile counts in 32 bits, so one read asks for 1 GiB at most.
    const std::size_t room = std::min<std::size_t>(bytes.size() - filled, 1u << 30);
    DWORD read = 0;
    if (!::ReadFile(file, bytes.data() + filled, static_cast<DWORD>(room), &read, nullptr)) {
      return last_failure_or(ERROR_READ_FAULT, "ReadFile", path);
    }
    if (read == 0) break;
    filled += read;
  }
  bytes.resize(filled);
  return bytes;
}

Status remove_directory(const SystemPath& path) {
  if (::RemoveDirectoryW(as_wide(path))) return {};
  return last_failure_or(ERROR_GEN_FAILURE, "RemoveDirectoryW", path);
}

// Numbers the names of create_file_beside's files within this process.
std::atomic<std::uint32_t> next_file_number{0};

// "~tw{process id}-{number}.tmp" in the folder of `target`.
SystemPath name_beside(const SystemPath& target, std::uint32_t number) {
  // Process 1234 starts with "~tw1234-0.tmp". The id keeps running processes apart, the number the
  // files within one.
  const std::string name = "~tw" + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(number) + ".tmp";
  return join(parent_directory(target), name);
}

bool is_reparse_point(DWORD attributes) noexcept {
  // INVALID_FILE_ATTRIBUTES has every bit set, so without the first test a missing path would
  // count as a link.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

}  // namespace

void set_path_check(PathCheck check) noexcept { path_check = check; }

// Does not follow links, so a link whose target is gone exists. A path that cannot be queried, or
// that the check refuses, counts as absent; path_kind() tells these apart.
bool exists(const SystemPath& path) noexcept { return ::GetFileAttributesW(as_wide(path)) != INVALID_FILE_ATTRIBUTES; }

PathKind path_kind(const SystemPath& path) noexcept {
  const DWORD attributes = ::GetFileAttributesW(as_wide(path));
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    // Tested before the folder attribute, because a link to a folder carries both.
    if (is_reparse_point(attributes)) return PathKind::kLink;
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? PathKind::kFolder : PathKind::kNotFolder;
  }
  const DWORD error = ::GetLastError();
  // Only these two codes show that nothing is there; denied access, for instance, leaves it
  // unknown.
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? PathKind::kMissing : PathKind::kUnknown;
}

// Asks for no read or write access, as metadata needs none, and passes FILE_FLAG_BACKUP_SEMANTICS
// because CreateFileW opens folders only with it.
Result<FileMetadata> file_metadata(const SystemPath& path) {
  // Opening follows links, so the metadata is that of the target.
  UniqueFile file(
      ::CreateFileW(as_wide(path), 0, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file) return last_failure_or(ERROR_FILE_NOT_FOUND, "CreateFileW", path);
  BY_HANDLE_FILE_INFORMATION information{};
  if (!::GetFileInformationByHandle(file.get(), &information)) {
    return last_failure_or(ERROR_GEN_FAILURE, "GetFileInformationByHandle", path);
  }
  FileMetadata metadata;
  metadata.is_directory = (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  // The high half is widened before the shift: high 1 and low 5 make 4294967301.
  metadata.size = (std::uint64_t{information.nFileSizeHigh} << 32) | information.nFileSizeLow;
  return metadata;
}

// A link to a folder has the folder attribute and goes only through RemoveDirectoryW. Other paths,
// missing ones included, are left to delete_file(), which reports them.
Status remove_link(const SystemPath& path) {
  const DWORD attributes = ::GetFileAttributesW(as_wide(path));
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    if (::RemoveDirectoryW(as_wide(path))) return {};
    // Wine refuses to remove a unix link to a folder and says no more.
    return last_failure_or(ERROR_ACCESS_DENIED, "RemoveDirectoryW", path);
  }
  return delete_file(path);
}

// Sorts the path into a file open for reading, a link without a handle, something that exists but
// did not open, with the reason in `opened`, or nothing at all.
ExistingFile open_existing_file(const SystemPath& path) {
  ExistingFile existing;
  // The link itself, not what it points to, where the system tells links
  // apart (Wine does not for links to files).
  existing.file = UniqueFile(::CreateFileW(as_wide(path), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                           FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (existing.file) {
    existing.exists = true;
    // The attributes alone: one query, where the whole information also
    // asks for the volume's (slow under Wine, and paid for every file).
    FILE_ATTRIBUTE_TAG_INFO information{};
    if (::GetFileInformationByHandleEx(existing.file.get(), FileAttributeTagInfo, &information, sizeof information) &&
        is_reparse_point(information.FileAttributes)) {
      existing.is_link = true;
      // The handle is on the link, not its target's content, so it is closed rather than handed to
      // a reader.
      existing.file.reset();
    }
  } else if (path_kind(path) == PathKind::kLink) {
    existing.exists = true;
    existing.is_link = true;
  } else {
    const DWORD error = last_error_or(ERROR_GEN_FAILURE);
    existing.exists = error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
    if (existing.exists) {
      existing.opened = os_failure(error, "CreateFileW", path);
      // CreateFileW without FILE_FLAG_BACKUP_SEMANTICS refuses a folder, so one ends up here and
      // is told apart from a file that would not open.
      existing.is_folder = path_kind(path) == PathKind::kFolder;
    }
  }
  return existing;
}

// Each read overwrites `buffer`, so `consume` must not keep its span. The buffer must not be
// empty: a read of 0 bytes counts as the end, and the call would succeed without reading.
Status read_through(HANDLE file, const SystemPath& path, std::span<std::uint8_t> buffer,
                    const std::function<void(std::span<const std::uint8_t>)>& consume) {
  const DWORD room = buffer.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(buffer.size());
  while (true) {
    DWORD read = 0;
    if (!::ReadFile(file, buffer.data(), room, &read, nullptr)) {
      return last_failure_or(ERROR_READ_FAULT, "ReadFile", path);
    }
    if (read == 0) return {};
    consume(buffer.first(read));
  }
}

Result<std::vector<std::uint8_t>> read_whole_file(const SystemPath& path) {
  UniqueFile file = open_for_reading(path);
  if (!file) return last_failure_or(ERROR_FILE_NOT_FOUND, "CreateFileW", path);
  return read_open_file(file.get(), path);
}

OutputFile::OutputFile(const SystemPath& path, OutputMode mode) : path_(path) {
  // CREATE_NEW fails when the name is taken, which create_file_beside() relies on; CREATE_ALWAYS
  // empties an existing file.
  const DWORD disposition = mode == OutputMode::kCreateNew ? CREATE_NEW : CREATE_ALWAYS;
  const auto open = [&] {
    return UniqueFile(
        ::CreateFileW(as_wide(path), GENERIC_WRITE, kShareAll, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr));
  };
  file_ = open();
  // Only a truncating open may clear the read-only attribute, since the other mode must leave an
  // existing file alone.
  if (!file_ && mode == OutputMode::kTruncate && ::GetLastError() == ERROR_ACCESS_DENIED && clear_read_only(path)) {
    file_ = open();
  }
  if (!file_) fail(last_error_or(ERROR_GEN_FAILURE), "CreateFileW");
}

// Only the pointer to `step` is kept, so it must outlive the object, as the literals passed here
// do. Nothing is allocated until status() builds the text.
void OutputFile::fail(DWORD error, const char* step) noexcept {
  error_ = error;
  failed_step_ = step;
}

Status OutputFile::status() const {
  if (error_ == ERROR_SUCCESS) return {};
  return os_failure(error_, failed_step_, path_);
}

void OutputFile::write(std::span<const std::uint8_t> bytes) {
  // Pieces are at most 1 GiB, as WriteFile counts in 32 bits; after a short write the loop goes on
  // with the rest. Once an error is stored, this and later calls write nothing.
  while (error_ == ERROR_SUCCESS && !bytes.empty()) {
    const DWORD piece = bytes.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(bytes.size());
    DWORD written = 0;
    if (!::WriteFile(file_.get(), bytes.data(), piece, &written, nullptr)) {
      fail(last_error_or(ERROR_WRITE_FAULT), "WriteFile");
    } else if (written == 0) {
      fail(ERROR_WRITE_FAULT, "WriteFile");
    }
    bytes = bytes.subspan(written);
  }
}

Result<std::uint64_t> OutputFile::size() const {
  if (!file_) return os_failure(ERROR_INVALID_HANDLE, "GetFileSizeEx", path_);
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(file_.get(), &size)) return last_failure_or(ERROR_GEN_FAILURE, "GetFileSizeEx", path_);
  return static_cast<std::uint64_t>(size.QuadPart);
}

// Creates a file in the target's own folder, so that a later rename stays on one volume:
// MoveFileExW does not move across volumes without MOVEFILE_COPY_ALLOWED.
Result<OutputFile> create_file_beside(const SystemPath& target) {
  // Names left by a process that ended early are passed over.
  constexpr int kAttempts = 100;
  for (int attempt = 0;; ++attempt) {
    // The atomic counter gives concurrent threads different names, and each retry a new one.
    OutputFile file(name_beside(target, next_file_number++), OutputMode::kCreateNew);
    if (file.is_open()) return file;
    // Only a taken name is worth another try. The hundredth attempt returns its failure, so the
    // loop needs no condition of its own.
    if ((file.error() != ERROR_FILE_EXISTS && file.error() != ERROR_ALREADY_EXISTS) || attempt + 1 == kAttempts) {
      return file.status().failure();
    }
  }
}

Status move_file_replacing(const SystemPath& from, const SystemPath& to) {
  if (::MoveFileExW(as_wide(from), as_wide(to), MOVEFILE_REPLACE_EXISTING)) return {};
  // The failure names the destination, not the source.
  return last_failure_or(ERROR_GEN_FAILURE, "MoveFileExW", to);
}

// Tries the folder itself first and climbs only when the parent is missing. With only "C:\a"
// present, "C:\a\b\c" fails, the recursion makes "C:\a\b", and the second try succeeds. A failure
// further up is returned as it is and names that parent.
Status create_directories(const SystemPath& path) {
  if (path.empty()) return os_failure(ERROR_PATH_NOT_FOUND, "CreateDirectoryW", path);
  if (::CreateDirectoryW(as_wide(path), nullptr)) return {};
  DWORD error = ::GetLastError();
  if (error == ERROR_ALREADY_EXISTS) {
    const auto metadata = file_metadata(path);
    if (metadata && metadata->is_directory) return {};
    return os_failure(ERROR_ALREADY_EXISTS, "CreateDirectoryW", path);
  }
  if (error != ERROR_PATH_NOT_FOUND) return os_failure(error, "CreateDirectoryW", path);
  const SystemPath parent = parent_directory(path);
  // Ends the recursion when there is no shorter path to try.
  if (parent.empty() || parent == path) return os_failure(error, "CreateDirectoryW", path);
  if (Status created = create_directories(parent); !created) return created;
  if (::CreateDirectoryW(as_wide(path), nullptr)) return {};
  error = ::GetLastError();
  // Another process may have made the folder since the first try.
  if (error == ERROR_ALREADY_EXISTS) return {};
  return os_failure(error, "CreateDirectoryW", path);
}

// Tests by opening for writing, which leaves the content alone but does clear a read-only
// attribute that stood in the way, and does not set it again.
Status check_writable(const SystemPath& path) {
  const auto open = [&] {
    return UniqueFile(
        ::CreateFileW(as_wide(path), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  };
  UniqueFile file = open();
  if (!file && ::GetLastError() == ERROR_ACCESS_DENIED && clear_read_only(path)) file = open();
  if (file) return {};
  const DWORD error = last_error_or(ERROR_GEN_FAILURE);
  // A missing file can still be created, so it is no obstacle; a missing folder gives
  // ERROR_PATH_NOT_FOUND and is reported.
  if (error == ERROR_FILE_NOT_FOUND) return {};
  return os_failure(error, "CreateFileW", path);
}

bool is_in_use(const SystemPath& path) {
  // Opening an existing file for writing changes nothing in it.
  const UniqueFile file(
      ::CreateFileW(as_wide(path), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  // Only a sharing violation means that someone holds the file; a missing or read-only one is not
  // in use.
  return !file && ::GetLastError() == ERROR_SHARING_VIOLATION;
}

Status delete_file(const SystemPath& path) {
  const DWORD attributes = ::GetFileAttributesW(as_wide(path));
  if (attributes == INVALID_FILE_ATTRIBUTES) return last_failure_or(ERROR_FILE_NOT_FOUND, "DeleteFileW", path);
  // Folders are refused here, links to folders included; remove_link() and remove_tree() handle
  // those.
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return os_failure(ERROR_ACCESS_DENIED, "DeleteFileW", path);
  // Renamed over, the name holds a file of our own, whatever stood there:
  // deleting that cannot reach what a link pointed to.
  auto decoy = create_file_beside(path);
  if (!decoy) return decoy.failure();
  const SystemPath decoy_path = decoy->path();
  // Closed before the rename and the deletion: with a handle still open, the deleted name could
  // linger until that handle closed.
  decoy->close();
  const auto replace = [&] { return ::MoveFileExW(as_wide(decoy_path), as_wide(path), MOVEFILE_REPLACE_EXISTING); };
  bool replaced = replace();
  DWORD error = replaced ? ERROR_SUCCESS : last_error_or(ERROR_GEN_FAILURE);
  // The rename cannot replace a read-only file, so the attribute is cleared and the rename tried
  // once more.
  if (!replaced && error == ERROR_ACCESS_DENIED && clear_read_only(path)) {
    replaced = replace();
    if (!replaced) error = last_error_or(ERROR_GEN_FAILURE);
  }
  if (!replaced) {
    (void)::DeleteFileW(as_wide(decoy_path));
    // Reported as the deletion the caller asked for, with the rename's error code; the decoy has
    // already been taken away.
    return os_failure(error, "DeleteFileW", path);
  }
  if (::DeleteFileW(as_wide(path))) return {};
  return last_failure_or(ERROR_GEN_FAILURE, "DeleteFileW", path);
}

Result<std::vector<DirectoryEntry>> list_directory(const SystemPath& directory) {
  const SystemPath pattern = join(directory, "*");
  WIN32_FIND_DATAW data{};
  // FindExInfoBasic leaves out the short 8.3 names, which are not used here.
  UniqueFind find(::FindFirstFileExW(as_wide(pattern), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0));
  if (!find) return last_failure_or(ERROR_PATH_NOT_FOUND, "FindFirstFileExW", pattern);
  std::vector<DirectoryEntry> entries;
  do {
    const std::u16string name(reinterpret_cast<const char16_t*>(data.cFileName));
    // Going into these two would lead remove_tree() back into the folder or up to its parent.
    if (name == u"." || name == u"..") continue;
    // The path is built from the UTF-16 name, while the text may lose characters that UTF-8 cannot
    // hold; file calls should therefore use the path.
    entries.push_back(
        {directory.listed_child(name), text::utf16_to_utf8_lossy(name), data.dwFileAttributes, data.dwReserved0});
  } while (::FindNextFileW(find.get(), &data));
  return entries;
}

bool is_name_surrogate(const DirectoryEntry& entry) noexcept {
  // The tag field has a meaning only for reparse points, so the attribute is tested first.
  return (entry.attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && (entry.reparse_tag & 0x20000000) != 0;
}

// Empties a folder before removing it, as RemoveDirectoryW requires. A failure does not stop the
// walk: the rest is still deleted, and the first failure is returned.
Status remove_tree(const SystemPath& path) {
  const DWORD attributes = ::GetFileAttributesW(as_wide(path));
  if (attributes == INVALID_FILE_ATTRIBUTES) return last_failure_or(ERROR_FILE_NOT_FOUND, "GetFileAttributesW", path);
  const bool is_directory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  if (!is_directory) return delete_file(path);
  // A directory link or junction goes by itself (or stays, where the
  // system will not remove it); its target is never entered.
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return remove_directory(path);
  Status first = {};
  // A folder that cannot be listed is still tried below, and the outcome of that call is then the
  // result.
  if (const auto entries = list_directory(path)) {
    for (const DirectoryEntry& entry : *entries) {
      Status removed = {};
      if ((entry.attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        removed = delete_file(entry.path);
      } else if ((entry.attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        removed = remove_directory(entry.path);
      } else {
        removed = remove_tree(entry.path);
      }
      if (first.ok()) first = std::move(removed);
    }
  }
  Status removed = remove_directory(path);
  // After an earlier failure the folder is usually just not empty, so the earlier one is kept as
  // the cause.
  if (first.ok()) first = std::move(removed);
  return first;
}

}  // namespace portable::platform
