// twpack's file reading and writing: one whole-file reader, and one way to
// put an output in place (written beside it, then renamed over it). Every
// failure is a one-line message (Failure::message) naming the path.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <vector>

#include "failure.h"

namespace twpack {

// The whole file at `path`. Fails with "cannot read {path}" when it cannot be
// opened or a read fails (a failing disk never passes as a short file).
[[nodiscard]] Result<std::vector<std::uint8_t>> read_file(const std::filesystem::path& path);

// A path for a temporary file in `output`'s folder, with a short name of
// its own (".twpack-{process}-{count}"), so that it works for any output name
// the file system takes. Nothing is created. Fails with "name too long:
// {output}" when `output`'s own name is longer than any file system keeps
// (over 255 bytes or UTF-16 units).
[[nodiscard]] Result<std::filesystem::path> temporary_path_beside(const std::filesystem::path& output);

// Makes `output` through `write`, which is handed a partial file's path
// beside `output` (temporary_path_beside). On success the partial file is
// renamed over `output`; on any failure (`write`'s, "name too long:
// {output}", or "cannot replace {output}…") it is removed and `output` is
// left as it was.
[[nodiscard]] Status replace_file(const std::filesystem::path& output,
                                  const std::function<Status(const std::filesystem::path&)>& write);

// Writes `bytes` to `path` (created or truncated). Fails with "name too
// long: {path}", "cannot create {path}" or "cannot write {path}"; a failed
// write may leave a partial file.
[[nodiscard]] Status write_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

// Receives an output's bytes in order; fails with the write's message.
using OutputSink = std::function<Status(std::span<const std::uint8_t>)>;

// Writes to `path` (created or truncated) what `produce` hands its sink, in
// order, without holding it whole. Fails as write_file does, or with
// `produce`'s own failure; either may leave a partial file.
[[nodiscard]] Status write_file_streamed(const std::filesystem::path& path,
                                         const std::function<Status(const OutputSink&)>& produce);

// replace_file with `bytes` as the content.
[[nodiscard]] Status write_file_atomically(const std::filesystem::path& output, std::span<const std::uint8_t> bytes);

}  // namespace twpack
