// The host's file calls that twpack makes, in one place: stdio and
// std::filesystem on Linux (file_system_posix.cc); on Windows
// (file_system_win.cc) each path is made absolute as the system resolves a
// plain path ('/' read as '\', "." and ".." resolved) and handed to the
// system in the extended-length form ("\\?\C:\…", "\\?\UNC\server\share\…"),
// so that paths past 260 characters work. Paths come and go as the user gave
// them, and messages show those: the extended form never leaves this seam.
// Every call that can fail fails with the line the user reads, made here
// (file_failures.h); what the system answers (nothing stands there, a
// dangling link) is an answer, not a failure.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "host/failure.h"

namespace twpack {

struct StdioFileCloser {
  void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};
// Owns a stdio stream. Closing it this way drops fclose's result: writers
// that must know whether the last bytes reached the disk release() it and
// fclose it themselves.
using UniqueStdioFile = std::unique_ptr<std::FILE, StdioFileCloser>;

// Opens `path` as fopen does with `mode` ("rb" to read, "wb" to create or
// truncate). Fails with "cannot read {path}: {reason}" for a mode that
// reads, else with "name too long: {path}" or "cannot create {path}:
// {reason}" (file_failures.h); errno says why too.
[[nodiscard]] Result<UniqueStdioFile> open_file(const std::filesystem::path& path, const char* mode);

// A file opened for reading by open_regular_file, and what stood at its
// path.
struct OpenedFile {
  UniqueStdioFile file;  // null unless `type` is regular
  std::filesystem::file_type type = std::filesystem::file_type::none;
};

// Opens `path` for reading ("rb") only when it names a regular file (links
// followed when `follow_links`; otherwise a link is not opened and `type`
// is symlink): a FIFO, socket, device or folder is never opened for
// reading, so that nothing waits on it or reads without end. `type` says
// what stood there (regular when `file` is open; not_found when nothing
// does). Fails with "cannot read {path}: {reason}" when the system cannot
// tell what stands there, or a regular file there cannot be opened.
[[nodiscard]] Result<OpenedFile> open_regular_file(const std::filesystem::path& path, bool follow_links);

// Creates `path` (truncating a file there) for reading and writing, as a
// file that goes when it is closed or the process ends; on Linux it leaves
// the folder at once. Fails with "cannot create {path}: {reason}".
[[nodiscard]] Result<UniqueStdioFile> open_scratch_file(const std::filesystem::path& path);

// Moves the position of `file`, opened from `path`, to `offset` bytes from
// its start, past 4 GiB too. Fails with "cannot seek in {path}: {reason}";
// errno says why too.
[[nodiscard]] Status seek_file(std::FILE* file, std::uint64_t offset, const std::filesystem::path& path);

// What stands at `path`, a link not followed: symlink for a symbolic link
// (on Windows any reparse point, a junction too), not_found when nothing
// does (or its folder is missing). Fails with "cannot read {path}:
// {reason}" when the system cannot tell (no access, say).
[[nodiscard]] Result<std::filesystem::file_type> own_file_type(const std::filesystem::path& path);

// What `path` names, links followed: as own_file_type, but never symlink;
// not_found also for a dangling link.
[[nodiscard]] Result<std::filesystem::file_type> followed_file_type(const std::filesystem::path& path);

// `path` absolute, with ".." resolved and, on Linux, links as far as the
// path exists. On Windows GetFullPathNameW alone makes it: no file call.
// Fails with "cannot resolve {path}: {reason}"; lexically_resolved_path
// is then what is known of it.
[[nodiscard]] Result<std::filesystem::path> resolved_path(const std::filesystem::path& path);

// `path` as far as it resolves without looking at the disk: absolute and
// with ".." resolved when the current folder is known, else `path` itself.
[[nodiscard]] std::filesystem::path lexically_resolved_path(const std::filesystem::path& path);

// Whether `a` and `b` name the same file (links followed); std::nullopt
// when either does not exist. Fails with "cannot read {path}: {reason}"
// when the system cannot tell.
[[nodiscard]] Result<std::optional<bool>> same_existing_file(const std::filesystem::path& a,
                                                             const std::filesystem::path& b);

// The size of the file `path` names (links followed). Fails with "cannot
// read the size of {path}: {reason}", a folder too.
[[nodiscard]] Result<std::uintmax_t> size_of_file(const std::filesystem::path& path);

// When the file `path` names (links followed) was last written. Fails with
// "cannot read the time of {path}: {reason}".
[[nodiscard]] Result<std::filesystem::file_time_type> modified_time(const std::filesystem::path& path);

// Makes now the time the file `path` names (links followed) was last
// written. Fails with "cannot set the time of {path}: {reason}".
Status set_modified_time_now(const std::filesystem::path& path);

// Renames the file `from` over `to` in one step, replacing a file there.
// Fails, both left as they were, with "name too long: {to}" or "cannot
// replace {to}: {reason}" (replace_failure).
[[nodiscard]] Status rename_replacing(const std::filesystem::path& from, const std::filesystem::path& to);

// Removes the file (or link) at `path`. Fails with "cannot remove {path}:
// {reason}".
Status remove_file(const std::filesystem::path& path);

// Creates the folder `path` whose parent stands; success too when a folder
// stands there already. Fails with "cannot create {path}: {reason}".
[[nodiscard]] Status create_folder(const std::filesystem::path& path);

// Creates the folder `path` and every missing folder above it; success too
// when it stands already. Fails with "cannot create {path}: {reason}".
[[nodiscard]] Status create_folders(const std::filesystem::path& path);

// The paths of the files directly in `folder` ("." when empty) that are (or
// link to) regular files, each `folder` joined with its name. Fails with
// "cannot list {folder}: {reason}" when it cannot be opened; a listing that
// breaks off part-way ends there quietly.
[[nodiscard]] Result<std::vector<std::filesystem::path>> regular_files_in(const std::filesystem::path& folder);

// Gives the finished partial file `partial` the permissions `output` should
// have: those of the existing output, or 0755 (0644 unless `executable`)
// less the umask for a new one. Fails with "cannot set the permissions of
// {output}: {reason}". Does nothing on Windows, which knows no such bits.
[[nodiscard]] Status set_output_mode(const std::filesystem::path& partial, const std::filesystem::path& output,
                                     bool executable);

// The running program's own path. Fails with "cannot find the program's
// own path: {reason}".
[[nodiscard]] Result<std::filesystem::path> own_program_path();

// A path as the system's own calls take it: the extended form on Windows,
// the path itself on Linux. For what must work without allocating, such as
// a signal handler's remove_file_now.
[[nodiscard]] std::filesystem::path::string_type call_path(const std::filesystem::path& path);

// Removes the file at `call_path` (call_path's form) with one system call,
// ignoring failure. Safe in a signal handler.
void remove_file_now(const std::filesystem::path::value_type* call_path) noexcept;

}  // namespace twpack
