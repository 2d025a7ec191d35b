/*
 * Tests that the cache gives back what was stored under a key and a miss otherwise. The fixture's
 * put stores and commits an entry, and its get fetches it and turns a miss into "<miss>". Entries
 * are spoiled by changing their files directly, behind the cache's back. The last two tests share
 * one cache object between threads, and open a cache where no folder can be.
 */
#include "pack/compression_cache.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <thread>

#include "pack/cache_testing.h"

namespace twpack {
namespace {

namespace fs = std::filesystem;
using cache_testing::bytes_of;
using cache_testing::CompressionCacheTest;

TEST_F(CompressionCacheTest, KeepsWhatWasStoredUnderItsKey) {
  put(key_of(1), "payload one");
  put(key_of(2), "");
  EXPECT_EQ(get(key_of(1)), "payload one");
  // An empty payload is still a hit: the entry is a header alone, and get tells it from "<miss>".
  EXPECT_EQ(get(key_of(2)), "");
  EXPECT_EQ(get(key_of(3)), "<miss>");
  // Every setting is part of the key.
  EXPECT_NE(key_of(1), key_of(1, 10));
  EXPECT_NE(key_of(1), key_of(1, 11, 23));
  EXPECT_EQ(entries().size(), 2u);
}

TEST_F(CompressionCacheTest, AnEntryNotCommittedLeavesNothing) {
  {
    // Leaving the scope destroys the entry, which closes and removes its partial file.
    auto entry = cache_->store(key_of(1));
    entry->write(bytes_of("half"));
  }
  EXPECT_EQ(get(key_of(1)), "<miss>");
  // entries() skips only the marker, so a partial file left behind would show here.
  EXPECT_TRUE(entries().empty());
}

// A damaged, truncated, lengthened or foreign entry is a miss, never a
// payload; storing again replaces it.
TEST_F(CompressionCacheTest, ABadEntryIsAMiss) {
  const std::string payload(5000, 'p');
  const struct {
    const char* label;
    void (*spoil)(const fs::path& entry, const fs::path& other);
  } cases[] = {
      {"a payload byte changed",
       [](const fs::path& entry, const fs::path&) {
         std::fstream file(entry, std::ios::in | std::ios::out | std::ios::binary);
         // Past the 80-byte header and with the length unchanged, so only the payload's digest
         // gives the change away.
         file.seekp(200);
         file.put('q');
       }},
      {"truncated", [](const fs::path& entry, const fs::path&) { fs::resize_file(entry, fs::file_size(entry) - 1); }},
      {"cut to its header", [](const fs::path& entry, const fs::path&) { fs::resize_file(entry, 80); }},
      {"empty", [](const fs::path& entry, const fs::path&) { fs::resize_file(entry, 0); }},
      {"bytes added", [](const fs::path& entry, const fs::path&) { std::ofstream(entry, std::ios::app) << "x"; }},
      {"another entry's file",
       [](const fs::path& entry, const fs::path& other) {
         // Whole in itself, with fitting length and digest, but written under key 2: only the
         // check against the key asked for makes it a miss.
         fs::copy_file(other, entry, fs::copy_options::overwrite_existing);
       }},
  };
  for (const auto& c : cases) {
    put(key_of(1), payload);
    put(key_of(2), "other payload");
    std::vector<fs::path> files = entries();
    ASSERT_EQ(files.size(), 2u);
    // Directory order is not fixed, so key 1's file is found by its content; the payload is stored
    // as it is, after the header.
    const bool first_is_one = get(key_of(1)) == payload && [&] {
      std::ifstream in(files[0], std::ios::binary);
      return std::string(std::istreambuf_iterator<char>(in), {}).find(payload) != std::string::npos;
    }();
    const fs::path one = first_is_one ? files[0] : files[1], two = first_is_one ? files[1] : files[0];
    c.spoil(one, two);
    EXPECT_EQ(get(key_of(1)), "<miss>") << c.label;
    put(key_of(1), payload);
    EXPECT_EQ(get(key_of(1)), payload) << c.label;
  }
}

TEST_F(CompressionCacheTest, BuildsStoringTheSameEntryAtOnceLeaveAWholeOne) {
  const std::string payload(1 << 20, 'w');
  std::vector<std::thread> writers;
  // Each writer fills a partial file of its own name, and all rename onto the same place.
  for (int i = 0; i < 4; ++i) writers.emplace_back([&] { put(key_of(7), payload); });
  for (int i = 0; i < 4; ++i)
    writers.emplace_back([&] {
      // A miss is right only for a reader that comes before the first rename; part of a payload
      // never is.
      const std::string got = get(key_of(7));
      EXPECT_TRUE(got == payload || got == "<miss>");
    });
  for (std::thread& writer : writers) writer.join();
  EXPECT_EQ(get(key_of(7)), payload);
  // Partial files would count too, so one file means that no writer left its own behind.
  EXPECT_EQ(entries().size(), 1u);
}

TEST_F(CompressionCacheTest, AFolderThatCannotBeUsedIsAWarning) {
  std::ofstream(folder_ / "file") << "not a folder";
  const auto opened = CompressionCache::open(folder_ / "file");
  ASSERT_FALSE(opened);
  const std::string& warning = opened.failure().text();
  // Only the line's fixed start and end are checked, since the reason between them depends on
  // which step failed.
  EXPECT_EQ(warning.rfind("cache folder " + (folder_ / "file").string() + " cannot be used: ", 0), 0u) << warning;
  EXPECT_NE(warning.find("; packing without it"), std::string::npos);
  // No folder can be made below a plain file.
  EXPECT_FALSE(CompressionCache::open(folder_ / "file" / "below"));
}

}  // namespace
}  // namespace twpack
