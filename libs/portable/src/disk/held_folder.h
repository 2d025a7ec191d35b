// The disk as the extraction sees it: folders held open by handle, and every
// file below them created, opened, renamed and deleted relative to the
// folder's handle, never by a full path that a folder swapped for a link
// could redirect. Free of <windows.h>: the rules over it compile and are
// tested natively against the fake in memory (memory_disk.h); the real one
// is disk_win.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"
#include "platform/system_path.h"

namespace portable::disk {

// The Win32 error codes the seam's failures carry (Failure::os_code), the
// same from the real disk and the fake, so that rules decide on them alike.
namespace error {
inline constexpr std::uint32_t kFileNotFound = 2;
inline constexpr std::uint32_t kPathNotFound = 3;
inline constexpr std::uint32_t kAccessDenied = 5;
inline constexpr std::uint32_t kSharingViolation = 32;
inline constexpr std::uint32_t kFileExists = 80;
inline constexpr std::uint32_t kDiskFull = 112;
inline constexpr std::uint32_t kDirectoryNotEmpty = 145;
inline constexpr std::uint32_t kAlreadyExists = 183;
inline constexpr std::uint32_t kOperationAborted = 995;
inline constexpr std::uint32_t kDirectory = 267;  // ERROR_DIRECTORY: a folder where a file was asked for
// ERROR_REPARSE_POINT_ENCOUNTERED: a link (any reparse point) where a
// folder or a file was to be entered or opened.
inline constexpr std::uint32_t kReparsePoint = 4395;
}  // namespace error

// What stands at a name, a link not followed. kLink is any reparse point (a
// symbolic link, a junction, a mount point; under Wine a unix link to a
// folder, whose tag is 0; Wine 8 shows a unix link to a file as a file).
enum class EntryKind { kFile, kFolder, kLink };

struct Entry {
  std::string name;  // as the system lists it, as UTF-8 (unpaired surrogates as U+FFFD)
  EntryKind kind = EntryKind::kFile;
};

struct EntryFacts {
  EntryKind kind = EntryKind::kFile;
  bool read_only = false;
  std::uint32_t link_count = 1;  // the names the file has (hard links); 1 for folders and links
  std::uint64_t size = 0;        // a file's; 0 for folders and links
};

// An open file, read from or written to its end from where it stands; the
// object owns the handle and closes it when destroyed.
class File {
 public:
  virtual ~File() = default;
  // Reads up to buffer.size() bytes into `buffer`; 0 at the end. Fails
  // when the read fails.
  [[nodiscard]] virtual Result<std::size_t> read(std::span<std::uint8_t> buffer) = 0;
  // Writes all of `bytes`. Fails (error::kDiskFull on a full disk) with
  // what fitted written.
  [[nodiscard]] virtual Status write(std::span<const std::uint8_t> bytes) = 0;
  // The file's size now. Fails when it cannot be read.
  [[nodiscard]] virtual Result<std::uint64_t> size() = 0;
};

// A folder held open: while the object lives the folder cannot be renamed,
// deleted or replaced (it is held without delete sharing), so every name
// below resolves inside it whatever happens to the path that led to it. The
// object owns the handle. Each `name` is one component, UTF-8, as
// platform::join resolves it (no separators, no trailing dots or blanks).
// Failures carry the OS error code with the step and the name.
class Folder {
 public:
  virtual ~Folder() = default;

  // The folder's path, for lines; nothing is opened through it.
  [[nodiscard]] virtual const platform::SystemPath& path() const noexcept PORTABLE_LIFETIMEBOUND = 0;

  // The child folder `name`, held as this one is; made first when nothing
  // stands there and `create` is set. Never enters a link: fails with
  // error::kReparsePoint when one stands there, error::kDirectory when
  // something else that is no folder does, error::kFileNotFound when
  // nothing does and `create` is not set.
  [[nodiscard]] virtual Result<std::unique_ptr<Folder>> open_folder(std::string_view name, bool create) = 0;

  // The entries, without "." and "..", in the order the system lists them.
  // Fails when the listing fails.
  [[nodiscard]] virtual Result<std::vector<Entry>> list() = 0;

  // What stands at `name`, a link not followed; error::kFileNotFound when
  // nothing does.
  [[nodiscard]] virtual Result<EntryFacts> inspect(std::string_view name) = 0;

  // The file `name` open for reading, with read, write and delete sharing.
  // Fails with error::kReparsePoint for a link, error::kDirectory for a
  // folder, else as the open does.
  [[nodiscard]] virtual Result<std::unique_ptr<File>> open_file(std::string_view name) = 0;

  // Whether the file `name` could be opened for writing now: opens it so,
  // with read, write and delete sharing, and closes it, changing nothing.
  // Fails as the open does: error::kSharingViolation when someone holds it
  // without write sharing, error::kAccessDenied when it is read-only or a
  // folder, error::kReparsePoint for a link, error::kFileNotFound when
  // nothing stands there.
  [[nodiscard]] virtual Status check_writable(std::string_view name) = 0;

  // The file at `relative` below this folder (components separated by
  // '\\', as platform::join resolves them) open for reading only, by its
  // path: whatever stands on the way is followed, links included. Only for
  // a look that changes nothing (a file found current is left alone); every
  // change goes through the held folders. Fails as the open does.
  [[nodiscard]] virtual Result<std::unique_ptr<File>> open_file_by_path(std::string_view relative) = 0;

  // A new, empty file `name` open for writing; fails with
  // error::kFileExists when anything (a link too) stands there.
  [[nodiscard]] virtual Result<std::unique_ptr<File>> create_file(std::string_view name) = 0;

  // Renames the entry `from` (a file, or a link itself) to `to`, both in
  // this folder; with `replace`, a file or link at `to` is replaced (the
  // name itself, never what a link points to), a read-only one too where
  // the system can (Windows 10 1809 on), its attributes untouched; else
  // error::kAccessDenied. Fails as the rename does, both names then as they
  // were.
  [[nodiscard]] virtual Status rename(std::string_view from, std::string_view to, bool replace) = 0;

  // Deletes the entry `name` through a handle on the entry itself: a file,
  // a link (never what it points to) or an empty folder. A read-only file
  // fails with error::kAccessDenied (make_writable first). Fails as the
  // deletion does (error::kDirectoryNotEmpty for a folder with entries).
  [[nodiscard]] virtual Status remove(std::string_view name) = 0;

  // Clears the read-only bit of the file `name`. Refuses
  // (error::kAccessDenied), touching nothing, a link or a file with more
  // than one name: its attributes are those of a file elsewhere.
  [[nodiscard]] virtual Status make_writable(std::string_view name) = 0;
};

// Where the held folders start.
class Disk {
 public:
  virtual ~Disk() = default;
  // The folder at the full path `path`, held as open_folder holds one. The
  // path is the user's (the local application-data folder, or the one they
  // named): links on the way and at its end are followed. Fails as the open
  // does.
  [[nodiscard]] virtual Result<std::unique_ptr<Folder>> open_base(const platform::SystemPath& path) = 0;
};

}  // namespace portable::disk
