// twpack's file reading and writing: one whole-file reader, and one way to
// put an output in place (written beside it, then renamed over it). Every
// failure is a one-line message (Failure::message) naming the path the user
// gave and the system's reason.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/failure.h"

namespace twpack {

// The whole regular file at `path` (links followed), when it takes at most
// `largest` bytes. Looked at before anything is read: fails with "{path} is
// {what it is}, not a regular file" for a FIFO, socket, device or folder
// (nothing waits on it or reads it without end), "{path} takes {N} bytes,
// more than {limit}" for a larger file, and "cannot read {path}: {reason}"
// when it cannot be opened or a read fails (a failing disk never passes as
// a short file).
[[nodiscard]] Result<std::vector<std::uint8_t>> read_file(const std::filesystem::path& path, std::uint64_t largest,
                                                          std::string_view limit);

// "a FIFO", "a character device", "a folder", …: what a file of `type` is,
// for messages.
[[nodiscard]] std::string file_kind_text(std::filesystem::file_type type);

// A path for a temporary file in `output`'s folder, with a short name of
// its own (".twpack-{process}-{count}"), so that it works for any output name
// the file system takes. Nothing is created. Fails with "name too long:
// {output}" when `output`'s own name is longer than any file system keeps
// (over 255 bytes or UTF-16 units).
[[nodiscard]] Result<std::filesystem::path> temporary_path_beside(const std::filesystem::path& output);

// While a TemporaryFile lives, an interrupt (SIGINT) or termination request
// (SIGTERM) removes the file at `path` before the process ends as the signal
// would end it. Up to 8 at a time; more are not tracked. Handlers are
// installed with the first one.
class TemporaryFile {
 public:
  explicit TemporaryFile(const std::filesystem::path& path);
  ~TemporaryFile();
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

 private:
  int slot_;  // -1 when not tracked
};

// Removes the temporary files (temporary_path_beside's names) in `folder`
// whose process no longer runs: those of runs killed before they could
// clean up. Failures are ignored.
void remove_stale_temporaries(const std::filesystem::path& folder);

// Makes `output` through `write`, which is handed a partial file's path
// beside `output` (temporary_path_beside). On success the partial file gets
// the existing output's permissions (new outputs: 0755 less the umask, or
// 0644 less it when not `executable`) and
// is renamed over `output`; on any failure (`write`'s, "name too long:
// {output}", or "cannot replace {output}: {reason}") it is removed and
// `output` is left as it was. Messages name `output`, never the partial file.
// Stale temporaries beside `output` are removed first.
[[nodiscard]] Status replace_file(const std::filesystem::path& output,
                                  const std::function<Status(const std::filesystem::path&)>& write,
                                  bool executable = true);

// Writes `bytes` to `path` (created or truncated). Fails with "name too
// long: {path}", "cannot create {path}: {reason}" or "cannot write {path}:
// {reason}"; a failed write may leave a partial file.
[[nodiscard]] Status write_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

// Receives an output's bytes in order; fails with the write's message.
using OutputSink = std::function<Status(std::span<const std::uint8_t>)>;

// Writes to `path` (created or truncated) what `produce` hands its sink, in
// order, without holding it whole. Fails as write_file does, or with
// `produce`'s own failure; either may leave a partial file.
[[nodiscard]] Status write_file_streamed(const std::filesystem::path& path,
                                         const std::function<Status(const OutputSink&)>& produce);

// replace_file with `bytes` as the content.
[[nodiscard]] Status write_file_atomically(const std::filesystem::path& output, std::span<const std::uint8_t> bytes,
                                           bool executable = true);

}  // namespace twpack
