#include "pack/cache_entry.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "pe_edit/little_endian.h"
#include "text/hex.h"

namespace twpack {
namespace {

constexpr std::size_t kKeyAt = 8, kLengthAt = 40, kDigestAt = 48;

}  // namespace

CacheEntryHeaderBytes cache_entry_header(const CacheKey& key, const CacheEntryHeader& header) {
  CacheEntryHeaderBytes bytes{};
  std::copy(kCacheEntryMagic.begin(), kCacheEntryMagic.end(), bytes.begin());
  std::copy(key.begin(), key.end(), bytes.begin() + kKeyAt);
  pe_edit::set_u64(bytes, kLengthAt, header.payload_length);
  std::copy(header.payload_digest.begin(), header.payload_digest.end(), bytes.begin() + kDigestAt);
  return bytes;
}

std::optional<CacheEntryHeader> read_cache_entry_header(std::span<const std::uint8_t, kCacheEntryHeaderSize> bytes,
                                                        const CacheKey& key) {
  if (std::memcmp(bytes.data(), kCacheEntryMagic.data(), kCacheEntryMagic.size()) != 0 ||
      std::memcmp(bytes.data() + kKeyAt, key.data(), key.size()) != 0) {
    return std::nullopt;
  }
  CacheEntryHeader header;
  header.payload_length = *pe_edit::u64_at(bytes, kLengthAt);
  std::copy_n(bytes.begin() + kDigestAt, header.payload_digest.size(), header.payload_digest.begin());
  return header;
}

std::string cache_entry_name(const CacheKey& key) {
  return portable::text::bytes_to_hex(key) + std::string(kCacheEntrySuffix);
}

}  // namespace twpack
