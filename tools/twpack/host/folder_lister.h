// What the folder walk and the compression cache ask of the system about a
// folder: its entries and what each is, where a link leads, and how final
// paths compare. std::filesystem on Linux (folder_lister_posix.cc); Win32
// calls on extended-length paths in twpack.exe (folder_lister_win.cc), so
// that folders whose paths pass 260 characters are listed. On Windows a
// link is a symbolic link or junction (a name-surrogate reparse point);
// Wine reports a link to a folder as a reparse point without a tag, which
// counts as one too. Other reparse points (cloud placeholders, deduplicated
// files) are the files and folders they stand for.
#pragma once

#include <filesystem>
#include <functional>

#include "host/failure.h"

namespace twpack {

// One entry of a listed folder.
struct FolderEntry {
  std::filesystem::path name;  // the entry's name
  std::filesystem::path path;  // the listed folder's path joined with `name`
  // What the entry itself is, a link not followed: regular, directory,
  // symlink, or a special file (block, character, fifo, socket; unknown for
  // one the system names no kind of, such as a Windows device). Fails with
  // "cannot read {path}: {reason}" when the system cannot tell.
  Result<std::filesystem::file_type> type = std::filesystem::file_type::none;
};

// Calls `visit` with each entry of `folder` ("." and ".." left out), in the
// order the system lists them, until `visit` returns false. Fails with
// "cannot list {folder}: {reason}" when `folder` cannot be listed: on Linux
// also part-way, after the entries before it were visited (on Windows that
// ends the listing quietly). Success otherwise, also when `visit` stopped
// it. Paths in these messages are shown as step_failure shows them.
[[nodiscard]] Status list_folder(const std::filesystem::path& folder,
                                 const std::function<bool(const FolderEntry&)>& visit);

// Where a link leads, every link on the way followed.
struct LinkTarget {
  enum class End {
    kReached,   // `type` says what it leads to
    kLoop,      // the links on the way lead round in a loop
    kDangling,  // what it points to does not exist
  };
  End end = End::kDangling;
  // What it leads to: directory, regular, or (Linux) a special file.
  std::filesystem::file_type type = std::filesystem::file_type::none;
};

// Where the link at `path` leads. Fails with "cannot follow the link
// {path}: {reason}" when what it points to cannot be reached.
[[nodiscard]] Result<LinkTarget> follow_link(const std::filesystem::path& path);

// The final path, in plain form, of what the link at `path` leads to
// (follow_link's kReached); empty when the system cannot tell (Windows).
// Fails with "cannot follow the link {path}: {reason}" when it cannot be
// made (Linux) or reached.
[[nodiscard]] Result<std::filesystem::path> link_final_path(const std::filesystem::path& path);

// The final path of `path` (every link followed, in plain form). When the
// system cannot tell: on Linux `path` made absolute, on Windows empty.
[[nodiscard]] std::filesystem::path final_path(const std::filesystem::path& path);

// Whether the final paths `a` and `b` are one: exactly on Linux, without
// regard to case on Windows.
[[nodiscard]] bool same_final_path(const std::filesystem::path& a, const std::filesystem::path& b);

// Whether the final path `path` lies below the folder whose final path is
// `root`: compared as lies_inside does on Linux; on Windows without regard
// to case, and never below an empty `root`.
[[nodiscard]] bool lies_below_final_path(const std::filesystem::path& path, const std::filesystem::path& root);

}  // namespace twpack
