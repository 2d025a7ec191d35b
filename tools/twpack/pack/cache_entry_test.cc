#include "pack/cache_entry.h"

#include <gtest/gtest.h>

namespace twpack {
namespace {

TEST(CacheEntryTest, HeaderReadsBackUnderItsKeyAlone) {
  CacheKey key{};
  key.fill(0xAB);
  CacheEntryHeader header;
  header.payload_length = 0x0102030405060708;
  header.payload_digest.fill(0x5C);
  const CacheEntryHeaderBytes bytes = cache_entry_header(key, header);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 8), "twpkc001");
  EXPECT_EQ(bytes[40], 0x08) << "the length is little-endian";

  const auto read = read_cache_entry_header(bytes, key);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->payload_length, header.payload_length);
  EXPECT_EQ(read->payload_digest, header.payload_digest);

  CacheKey other = key;
  other[31] = 0;
  EXPECT_FALSE(read_cache_entry_header(bytes, other)) << "a file under another entry's name is foreign";
  CacheEntryHeaderBytes damaged = bytes;
  damaged[7] = '2';
  EXPECT_FALSE(read_cache_entry_header(damaged, key)) << "another format";
}

TEST(CacheEntryTest, NameIsTheKeyInHexadecimal) {
  CacheKey key{};
  key[0] = 0x0F;
  key[31] = 0xA0;
  EXPECT_EQ(cache_entry_name(key), "0f" + std::string(60, '0') + "a0.twc");
}

}  // namespace
}  // namespace twpack
