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
#include <system_error>

namespace twpack {

// One entry of a listed folder.
struct FolderEntry {
  std::filesystem::path name;  // the entry's name
  std::filesystem::path path;  // the listed folder's path joined with `name`
  // What the entry itself is, a link not followed: regular, directory,
  // symlink, or a special file (block, character, fifo, socket; unknown for
  // one the system names no kind of, such as a Windows device); none when
  // the system cannot tell, `error` saying why.
  std::filesystem::file_type type = std::filesystem::file_type::none;
  std::error_code error;
};

// Calls `visit` with each entry of `folder` ("." and ".." left out), in the
// order the system lists them, until `visit` returns false. Returns the
// system's error when `folder` cannot be listed: on Linux also an error
// part-way, after the entries before it were visited (on Windows one ends
// the listing quietly). Success otherwise, also when `visit` stopped it.
[[nodiscard]] std::error_code list_folder(const std::filesystem::path& folder,
                                          const std::function<bool(const FolderEntry&)>& visit);

// Where a link leads, every link on the way followed.
struct LinkTarget {
  enum class End {
    kReached,      // `type` and `resolved` say what it leads to
    kLoop,         // the links on the way lead round in a loop
    kDangling,     // what it points to does not exist
    kUnreachable,  // what it points to cannot be reached, `error` saying why
    kUnresolved,   // reached, but its final path cannot be made, `error` saying why (Linux)
  };
  End end = End::kUnreachable;
  // What it leads to: directory, regular, or (Linux) a special file.
  std::filesystem::file_type type = std::filesystem::file_type::none;
  // The final path of what it leads to, in plain form; empty when the
  // system cannot tell (Windows).
  std::filesystem::path resolved;
  std::error_code error;
};

// Where the link at `path` leads.
[[nodiscard]] LinkTarget follow_link(const std::filesystem::path& path);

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
