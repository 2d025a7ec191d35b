// The compression cache's entry format: one file, "{first two
// digits}/{key}.twc" (the key as 64 lower-case hexadecimal digits). Layout:
//   "twpkc001"          8 bytes
//   key                 32 bytes, the key again (a file that landed under
//                       another entry's name is foreign)
//   payload length      8 bytes, little-endian
//   payload digest      32 bytes, SHA-256 of the payload
//   payload             one Brotli stream
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/digest.h"

namespace twpack {

// An entry's key: the SHA-256 of what its payload follows from.
using CacheKey = portable::platform::Sha256Digest;

// The magic an entry starts with, its header's size, and its file names' ending.
inline constexpr std::string_view kCacheEntryMagic = "twpkc001";
inline constexpr std::size_t kCacheEntryHeaderSize = 8 + 32 + 8 + 32;
inline constexpr std::string_view kCacheEntrySuffix = ".twc";

using CacheEntryHeaderBytes = std::array<std::uint8_t, kCacheEntryHeaderSize>;

// What an entry's header says of its payload.
struct CacheEntryHeader {
  std::uint64_t payload_length = 0;
  portable::platform::Sha256Digest payload_digest{};
};

// The header of the entry under `key` whose payload `header` describes.
[[nodiscard]] CacheEntryHeaderBytes cache_entry_header(const CacheKey& key, const CacheEntryHeader& header);

// What `bytes` say as the header of the entry under `key`; std::nullopt
// when they do not start with the magic or name another key.
[[nodiscard]] std::optional<CacheEntryHeader> read_cache_entry_header(
    std::span<const std::uint8_t, kCacheEntryHeaderSize> bytes, const CacheKey& key);

// The name of the entry under `key`: "{key}.twc", the key as 64 lower-case
// hexadecimal digits; its folder is named by the first two.
[[nodiscard]] std::string cache_entry_name(const CacheKey& key);

}  // namespace twpack
