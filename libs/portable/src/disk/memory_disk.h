// A disk in memory behind the held-folder seam (held_folder.h), for native
// tests and fuzzing of the rules that touch the disk. It keeps Windows'
// rules where they matter to those rules: names compare without regard to
// ASCII case, a held folder cannot be renamed, removed or swapped, a link is
// never entered below a held folder, and a file may have several names (hard
// links), so that writing through one changes what the others show. Hooks
// let a test act before any call (swap a folder for a link), fail a write,
// fill the disk, or kill the run.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "disk/held_folder.h"

namespace portable::disk {

class MemoryDisk final : public Disk {
 public:
  MemoryDisk();
  ~MemoryDisk() override;
  MemoryDisk(const MemoryDisk&) = delete;
  MemoryDisk& operator=(const MemoryDisk&) = delete;

  // The path's components from the root, '\' between them ("C:\base"); a
  // "\\?\" prefix is dropped. Links on the way are followed.
  [[nodiscard]] Result<std::unique_ptr<Folder>> open_base(const platform::SystemPath& path) override;

  // Building the disk, by paths as open_base takes them; missing folders on
  // the way are made, and whatever stands at `path` is replaced.
  void add_folder(std::string_view path);
  void add_file(std::string_view path, std::string_view content, bool read_only = false);
  // A link at `path` to the entry at the full path `target` (which need not
  // exist).
  void add_link(std::string_view path, std::string_view target);
  // A second name at `path` for the file at `existing`.
  void add_hard_link(std::string_view path, std::string_view existing);

  // Holds the file at `path` open without sharing, as a running program
  // holds its own: it can be inspected, but not opened, checked for
  // writing, renamed, replaced or removed until release_file.
  void hold_file(std::string_view path);
  void release_file(std::string_view path);

  // Replaces the folder (or file) at `path` by a link to `target`, as
  // someone else would mid-run; false, and nothing changed, when it is held
  // (Windows will not rename or delete a folder open without delete
  // sharing), nothing stands there, or a link stands on the way (none is
  // followed).
  bool swap_for_link(std::string_view path, std::string_view target);

  // Every entry below `below` (the whole disk when empty), by full path:
  // "folder", "link -> {target}", or "file {content}" with " read-only" and
  // " names={n}" (n > 1) after it. Sorted by path.
  [[nodiscard]] std::map<std::string, std::string> snapshot(std::string_view below = {}) const;

  // Called before each call through the seam, with its number (from 1) and
  // what it is ("create_file C:\base\a.txt"); may change the disk.
  std::function<void(std::uint64_t call, std::string_view what)> before_call;
  // From call `call` on (its number as before_call gets it), every call
  // fails with error::kOperationAborted and changes nothing: the run was
  // killed there.
  void kill_at(std::uint64_t call) noexcept { kill_at_ = call; }
  // The `write`-th write (from 1) fails with error::kAccessDenied, writing
  // nothing.
  void fail_write_at(std::uint64_t write) noexcept { fail_write_at_ = write; }
  // The bytes all files may hold together; a write past it writes what fits
  // and fails with error::kDiskFull.
  void set_capacity(std::uint64_t bytes) noexcept { capacity_ = bytes; }

  // Whether a replacing rename replaces a read-only name (as Windows 10
  // 1809 on does) or is refused (as older systems and Wine are); refused
  // unless set.
  void set_rename_replaces_read_only(bool replaces) noexcept { rename_replaces_read_only_ = replaces; }

  [[nodiscard]] std::uint64_t calls() const noexcept { return calls_; }
  [[nodiscard]] bool killed() const noexcept { return kill_at_ != 0 && calls_ >= kill_at_; }

  struct Node;

 private:
  friend class MemoryFolder;
  friend class MemoryFile;

  // Counts a call and runs the hook; fails when the run is killed.
  [[nodiscard]] Status enter(std::string_view what);
  // What a write of `size` bytes may put down: all, part (full disk) or
  // nothing (the failed write); the failure, if any.
  [[nodiscard]] Status admit_write(std::uint64_t& size);
  void released(std::uint64_t bytes) noexcept { used_ -= bytes < used_ ? bytes : used_; }

  [[nodiscard]] std::shared_ptr<Node> resolve(std::string_view path, bool follow_last) const;
  [[nodiscard]] std::shared_ptr<Node> parent_for(std::string_view path, std::string& name);

  std::shared_ptr<Node> root_;
  std::uint64_t calls_ = 0;
  std::uint64_t writes_ = 0;
  std::uint64_t kill_at_ = 0;
  std::uint64_t fail_write_at_ = 0;
  std::uint64_t capacity_ = UINT64_MAX;
  std::uint64_t used_ = 0;
  bool rename_replaces_read_only_ = false;
};

}  // namespace portable::disk
