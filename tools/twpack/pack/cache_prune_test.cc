/*
 * Prunes a cache of four equally large entries, their times of use set by hand, down to two.
 */
#include "pack/cache_prune.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "pack/cache_testing.h"

namespace twpack {
namespace {

namespace fs = std::filesystem;
using cache_testing::CompressionCacheTest;

TEST_F(CompressionCacheTest, PruneRemovesTheLeastRecentlyUsed) {
  const std::string payload(1000, 'x');
  for (std::uint8_t i = 1; i <= 4; ++i) put(key_of(i), payload);
  // Used in the order 3, 1, 4, 2: the oldest use first.
  const auto now = fs::file_time_type::clock::now();
  int age = 10;
  for (const std::uint8_t i : {3, 1, 4, 2}) {
    ASSERT_EQ(get(key_of(i)), payload);
    for (const fs::path& file : entries()) {
      // get has just renewed its entry's time, which picks it out here. The first pass dates back
      // all four, as all were just written; the ages end at 10, 9, 8 and 7 hours for keys 3, 1, 4
      // and 2.
      if (fs::last_write_time(file) > now - std::chrono::seconds(1)) {
        fs::last_write_time(file, now - std::chrono::hours(age));
      }
    }
    --age;
  }
  // A partial entry a killed build left long ago goes too.
  std::ofstream(folder_ / ".partial-1-1-1") << "half";
  // Older than 24 hours, it goes even while a process 1 runs.
  fs::last_write_time(folder_ / ".partial-1-1-1", now - std::chrono::hours(48));
  // Room for exactly two entries, each 1000 payload bytes and an 80-byte header.
  const auto pruned = prune_cache(folder_, std::uint64_t{2} * (1000 + 80));
  ASSERT_TRUE(pruned.ok());
  // 2164 is two entries of 1080 bytes and the 4 of "half".
  EXPECT_EQ(*pruned, "removed 3 files (2164 bytes); 2 entries (2160 bytes) are left in " + folder_.string() + "\n");
  EXPECT_EQ(get(key_of(3)), "<miss>");
  EXPECT_EQ(get(key_of(1)), "<miss>");
  EXPECT_EQ(get(key_of(4)), payload);
  EXPECT_EQ(get(key_of(2)), payload);
  EXPECT_FALSE(prune_cache(folder_ / "absent", 0).ok());
}

}  // namespace
}  // namespace twpack
