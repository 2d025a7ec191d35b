// File operations on system paths, as the launcher's steps need them. Each
// opens and closes its own handles; none follows a link when it removes
// something. Every operation that can fail returns a Result or Status whose
// failure is the Win32 error code with the failing call and the path as its
// context: failure_text reads "CreateFileW C:\…\x.dll: Access is denied.
// (os error 5)".
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/handles_win.h"
#include "platform/result.h"
#include "platform/system_path.h"

namespace portable::platform {

// Every operation below calls the system with path.system(): the
// extended-length form for paths below the local application-data folder.
//
// Links: the launcher's folder may hold links that someone else made (a
// symbolic link, a junction, a mount point). Nothing here writes or deletes
// through one: a file is replaced by renaming another over its name, and a
// file is deleted the same way (a fresh empty file renamed over it, then
// deleted), since under Wine a unix link to a file looks like a plain file
// and DeleteFileW removes what it points to; renaming over a name replaces
// the link itself, on Windows and under Wine.

// For test builds: `check` sees the path of every file-system call below
// before it is made, and refusing it (false) fails the call (the system is
// handed an invalid name instead). Unset (null) in the shipped launcher. Set
// it before any other thread uses these operations.
using PathCheck = bool (*)(std::u16string_view system_path) noexcept;
void set_path_check(PathCheck check) noexcept;

struct FileMetadata {
  bool is_directory = false;
  std::uint64_t size = 0;
};

// True when something stands at `path` (a file, a folder, or a link, which
// is not followed); false when nothing does or the system cannot tell. One
// attribute query and no handle: cheaper than file_metadata where only
// presence matters.
[[nodiscard]] bool exists(const SystemPath& path) noexcept;

// What stands at `path`, from one attribute query, a link not followed:
// Link for any reparse point (a symbolic link, a junction, a mount point;
// under Wine a unix link to a folder, whose tag is 0; a unix link to a file
// shows as a plain file there and counts as NotFolder). Unknown when the
// system cannot tell (no access, say).
enum class PathKind { kMissing, kFolder, kNotFolder, kLink, kUnknown };
[[nodiscard]] PathKind path_kind(const SystemPath& path) noexcept;

// Removes the link at `path` itself, never what it points to: a link to a
// folder with RemoveDirectoryW, any other as delete_file does. Fails as the
// removal does; under Wine a unix link to a folder cannot be removed
// (ERROR_ACCESS_DENIED or the like), and the caller leaves it alone.
[[nodiscard]] Status remove_link(const SystemPath& path);

// The metadata of what `path` names, following links. Fails when it cannot
// be read (nothing there, no access, a link that cannot be followed).
[[nodiscard]] Result<FileMetadata> file_metadata(const SystemPath& path);

// The whole content of the file. Fails when it cannot be opened or read.
// Opened with read, write and delete sharing.
[[nodiscard]] Result<std::vector<std::uint8_t>> read_whole_file(const SystemPath& path);

// What stands at a path that is about to be written: nothing (no such file,
// or a link whose target is gone), or something, with a handle open for
// reading when it is a file that could be opened. When it could not be
// (a folder, a file in use without sharing, no access), `opened` holds the
// open's failure and `is_folder` says whether a folder stands there. A
// link (a reparse point, PathKind::kLink) is never read: `is_link` is set
// and no handle is kept. One open instead of a metadata query and an open.
struct ExistingFile {
  bool exists = false;
  UniqueFile file;
  Status opened;
  bool is_folder = false;
  bool is_link = false;
};
[[nodiscard]] ExistingFile open_existing_file(const SystemPath& path);

// Reads `file` (opened from `path`, which only names it in a failure) from
// its current position to its end through `buffer`
// (which must not be empty), handing each filled part to `consume`. The
// same memory serves every read, so reading costs no new pages. Fails when a
// read fails; what was handed over before stays handed over.
[[nodiscard]] Status read_through(HANDLE file, const SystemPath& path, std::span<std::uint8_t> buffer,
                                  const std::function<void(std::span<const std::uint8_t>)>& consume);

// How OutputFile opens its path.
enum class OutputMode {
  // Created, or truncated when present (through a link, if one stands
  // there: only for files the launcher's own folder logic vouches for).
  kTruncate,
  // Created; fails (ERROR_FILE_EXISTS) when anything stands there, a link
  // too, whether or not its target exists.
  kCreateNew,
};

// A file written piece by piece, with read, write and delete sharing; a
// read-only file is made writable first (Truncate). Owns its handle.
class OutputFile {
 public:
  OutputFile() = default;
  // Opens `path`; is_open() tells whether that worked, status() why not,
  // error() with the Win32 code.
  explicit OutputFile(const SystemPath& path, OutputMode mode = OutputMode::kTruncate);

  [[nodiscard]] const SystemPath& path() const noexcept PORTABLE_LIFETIMEBOUND { return path_; }
  [[nodiscard]] DWORD error() const noexcept { return error_; }

  [[nodiscard]] bool is_open() const noexcept { return file_.is_valid(); }
  // Success while every step worked, else the first failure (the open, or a
  // write).
  [[nodiscard]] Status status() const;
  // Appends `bytes`. Does nothing once something failed.
  void write(std::span<const std::uint8_t> bytes);
  // The file's size on disk now; fails when not open or unreadable.
  [[nodiscard]] Result<std::uint64_t> size() const;
  void close() noexcept { file_.reset(); }

 private:
  void fail(DWORD error, const char* step) noexcept;

  SystemPath path_;
  UniqueFile file_;
  DWORD error_ = ERROR_SUCCESS;
  const char* failed_step_ = "";  // the Win32 call that failed first
};

// A new file in the folder of `target`, under a name of its own
// ("~tw{process id}-{number}.tmp"), opened as OutputMode::kCreateNew, for
// content that is renamed over `target` once whole (move_file_replacing).
// Tries further numbers while a name is taken. Fails with the open's
// failure. The caller deletes the file when it is not renamed.
[[nodiscard]] Result<OutputFile> create_file_beside(const SystemPath& target);

// Moves the file at `from` to `to` in one step (MoveFileExW), replacing a
// file that stands at `to`; both lie in one folder. Fails as the move does,
// leaving both as they were.
[[nodiscard]] Status move_file_replacing(const SystemPath& from, const SystemPath& to);

// Creates the directory and every missing ancestor. Succeeds also when it
// already exists.
[[nodiscard]] Status create_directories(const SystemPath& path);

// Opens what stands at `path` for writing without changing it, and closes
// it at once: whether a file that is to be replaced can be written (a
// read-only file is made writable first, as OutputFile does). Fails as that
// open does ("CreateFileW {path}: …"): a folder, a file in use without write
// sharing, no access. Succeeds when nothing stands there.
[[nodiscard]] Status check_writable(const SystemPath& path);

// True when the file at `path` cannot be opened for writing because a
// process uses it (ERROR_SHARING_VIOLATION): the image of a running program
// or a loaded DLL, or a file held open without write sharing. Changes
// nothing; false when it can be opened or fails for another reason.
[[nodiscard]] bool is_in_use(const SystemPath& path);

// Deletes one file (or a link to a file, never its target), read-only or
// not: a fresh empty file beside it is renamed over it (MoveFileExW), then
// deleted. Fails with the rename's failure (a file in use, no access), both
// names then as they were, or the deletion's.
[[nodiscard]] Status delete_file(const SystemPath& path);

// Removes `path` with everything below it. A link or junction met on the way
// (any reparse point) is removed itself and never entered, or left alone
// where it cannot be removed; files go as delete_file removes them. Goes on
// past failures and leaves what it could not remove; fails with the first
// error.
[[nodiscard]] Status remove_tree(const SystemPath& path);

struct DirectoryEntry {
  SystemPath path;   // the directory's path joined with the entry's name
  std::string name;  // the entry's name as UTF-8 (unpaired surrogates as U+FFFD)
  DWORD attributes = 0;
  DWORD reparse_tag = 0;  // meaningful when attributes has FILE_ATTRIBUTE_REPARSE_POINT
};

// The entries of `directory` without "." and "..", in the order the system
// lists them. An error part-way ends the list with what came before it;
// fails when the listing cannot start.
[[nodiscard]] Result<std::vector<DirectoryEntry>> list_directory(const SystemPath& directory);

// True for a symbolic link or junction: a reparse point whose tag has the
// name-surrogate bit (bit 29).
[[nodiscard]] bool is_name_surrogate(const DirectoryEntry& entry) noexcept;

}  // namespace portable::platform
