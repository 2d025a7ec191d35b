// twpack's file reading and writing: one whole-file reader, and one way to
// put an output in place (written beside it, then renamed over it).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace twpack {

// The whole file at `path`, or std::nullopt when it cannot be opened or a
// read fails (a failing disk never passes as a short file).
[[nodiscard]] std::optional<std::vector<std::uint8_t>> read_file(const std::filesystem::path& path);

// Makes `output` through `write`, which is handed a partial file's path
// beside `output` ("….twpack-partial") and returns an empty text on success or
// a one-line error. On success the partial file is renamed over `output`;
// on any failure it is removed and `output` is left as it was. Returns an
// empty text on success, else the one-line error.
[[nodiscard]] std::string replace_file(const std::filesystem::path& output,
                                       const std::function<std::string(const std::filesystem::path&)>& write);

// Writes `bytes` to `path` (created or truncated). Returns an empty text on
// success, else a one-line error; a failed write may leave a partial file.
[[nodiscard]] std::string write_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

// replace_file with `bytes` as the content.
[[nodiscard]] std::string write_file_atomically(const std::filesystem::path& output,
                                                std::span<const std::uint8_t> bytes);

}  // namespace twpack
