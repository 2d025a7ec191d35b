// Packages with real Brotli payloads and MD5 digests, for tests that run the
// launcher on them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace portable::testing {

struct RealFile {
  std::string name;     // as stored, e.g. ".\data\a.txt"
  std::string content;  // the decoded bytes
};

// The package bytes for `files` (payload compressed at quality 5) and
// `executable`. A file whose `payload_override` is set stores those bytes as
// its payload instead, with the digest of `content`.
struct RealEntry {
  RealFile file;
  std::optional<std::string> payload_override = std::nullopt;
};
[[nodiscard]] std::vector<std::uint8_t> real_package(const std::vector<RealEntry>& entries,
                                                     const std::string& executable);

// The Brotli stream of `content`.
[[nodiscard]] std::string compressed(const std::string& content);

// The MD5 of `content` as 32 lower-case hexadecimal digits.
[[nodiscard]] std::string md5_hex(const std::string& content);

}  // namespace portable::testing
