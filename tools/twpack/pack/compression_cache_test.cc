/*
 * Exercises the on-disk compression cache through real files in a temporary folder. The fixture
 * opens a new cache for each test. Helpers build keys from made-up digests, store a payload in
 * pieces and read it back as a string, so a test can compare results with plain text. Tests that
 * damage or age entries go behind the cache's back: they find its files by walking the folder,
 * edit them or set their write times, then fetch again.
 */
#include "pack/compression_cache.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <thread>

namespace twpack {
namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

class CompressionCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep tests running in parallel processes out of each other's
    // folders.
    folder_ = fs::temp_directory_path() / ("twpack-cache-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    auto opened = CompressionCache::open(folder_);
    // A fatal failure here makes the test body be skipped, so no test dereferences a null cache_.
    ASSERT_TRUE(opened) << opened.failure().text();
    cache_ = std::move(opened).value();
  }
  void TearDown() override { fs::remove_all(folder_); }

  static CompressionCache::Key key_of(std::uint8_t content, int quality = 11, int window = 24) {
    // Equal content bytes give equal digests, so key_of(1) names the same entry wherever it is
    // called.
    portable::platform::Sha256Digest digest{};
    digest.fill(content);
    return CompressionCache::key(digest, quality, window);
  }
  void put(const CompressionCache::Key& key, std::string_view payload) {
    auto entry = cache_->store(key);
    // Two writes make the entry join its pieces; an empty payload becomes two empty writes and
    // must still commit.
    entry->write(bytes_of(payload.substr(0, payload.size() / 2)));
    entry->write(bytes_of(payload.substr(payload.size() / 2)));
    entry->commit();
  }
  // The payload under `key`; "<miss>" when there is none.
  std::string get(const CompressionCache::Key& key) {
    // Bytes can arrive before the entry proves bad, so what was collected counts only once fetch
    // reports kHit.
    std::string got;
    const auto hit = cache_->fetch(key, [&](std::span<const std::uint8_t> bytes) -> Status {
      got.append(bytes.begin(), bytes.end());
      return {};
    });
    EXPECT_TRUE(hit.ok());
    return hit.ok() && *hit == CompressionCache::Fetched::kHit ? got : "<miss>";
  }
  // The entries' files: the marker is none.
  std::vector<fs::path> entries() const {
    std::vector<fs::path> found;
    for (const auto& file : fs::recursive_directory_iterator(folder_)) {
      // Unfinished files would be listed too, so tests that count entries also show that no
      // partial file stayed behind.
      if (file.is_regular_file() && file.path().filename() != "CACHEDIR.TAG") found.push_back(file.path());
    }
    return found;
  }

  fs::path folder_;
  std::unique_ptr<CompressionCache> cache_;
};

TEST_F(CompressionCacheTest, KeepsWhatWasStoredUnderItsKey) {
  put(key_of(1), "payload one");
  // An empty payload is a hit that yields "", which is why get() needs a separate text for a miss.
  put(key_of(2), "");
  EXPECT_EQ(get(key_of(1)), "payload one");
  EXPECT_EQ(get(key_of(2)), "");
  EXPECT_EQ(get(key_of(3)), "<miss>");
  // Every setting is part of the key.
  EXPECT_NE(key_of(1), key_of(1, 10));
  EXPECT_NE(key_of(1), key_of(1, 11, 23));
  EXPECT_EQ(entries().size(), 2u);
}

TEST_F(CompressionCacheTest, AnEntryNotCommittedLeavesNothing) {
  {
    auto entry = cache_->store(key_of(1));
    entry->write(bytes_of("half"));
  }
  EXPECT_EQ(get(key_of(1)), "<miss>");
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
         // Offset 200 lies past the 80-byte header, at payload byte 120, so only content changes
         // and the length stays right.
         file.seekp(200);
         file.put('q');
       }},
      {"truncated", [](const fs::path& entry, const fs::path&) { fs::resize_file(entry, fs::file_size(entry) - 1); }},
      {"cut to its header", [](const fs::path& entry, const fs::path&) { fs::resize_file(entry, 80); }},
      {"empty", [](const fs::path& entry, const fs::path&) { fs::resize_file(entry, 0); }},
      {"bytes added", [](const fs::path& entry, const fs::path&) { std::ofstream(entry, std::ios::app) << "x"; }},
      {"another entry's file",
       [](const fs::path& entry, const fs::path& other) {
         fs::copy_file(other, entry, fs::copy_options::overwrite_existing);
       }},
  };
  for (const auto& c : cases) {
    // Storing both keys again gives each case two sound entries, whatever the previous one
    // spoiled.
    put(key_of(1), payload);
    put(key_of(2), "other payload");
    std::vector<fs::path> files = entries();
    ASSERT_EQ(files.size(), 2u);
    // Directory order is unspecified, so key 1's file is recognised by its content: the payload is
    // stored as it is, and "other payload" cannot contain 5000 p's.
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
  for (int i = 0; i < 4; ++i) writers.emplace_back([&] { put(key_of(7), payload); });
  for (int i = 0; i < 4; ++i)
    writers.emplace_back([&] {
      // A reader racing the writers may come too early and miss, but must never see part of a
      // payload.
      const std::string got = get(key_of(7));
      EXPECT_TRUE(got == payload || got == "<miss>");
    });
  for (std::thread& writer : writers) writer.join();
  EXPECT_EQ(get(key_of(7)), payload);
  EXPECT_EQ(entries().size(), 1u);
}

TEST_F(CompressionCacheTest, PruneRemovesTheLeastRecentlyUsed) {
  const std::string payload(1000, 'x');
  for (std::uint8_t i = 1; i <= 4; ++i) put(key_of(i), payload);
  // Used in the order 3, 1, 4, 2: the oldest use first.
  const auto now = fs::file_time_type::clock::now();
  int age = 10;
  for (const std::uint8_t i : {3, 1, 4, 2}) {
    ASSERT_EQ(get(key_of(i)), payload);
    for (const fs::path& file : entries()) {
      // The first pass finds all four files new and sets them 10 hours back. After that only the
      // entry just fetched is recent, because a hit renews its write time: 1 ends at 9 hours, 4 at
      // 8 and 2 at 7, while 3 stays at 10.
      if (fs::last_write_time(file) > now - std::chrono::seconds(1)) {
        fs::last_write_time(file, now - std::chrono::hours(age));
      }
    }
    --age;
  }
  // A partial entry a killed build left long ago goes too.
  std::ofstream(folder_ / ".partial-1-1-1") << "half";
  fs::last_write_time(folder_ / ".partial-1-1-1", now - std::chrono::hours(48));
  // Four entries of 1080 bytes make 4320, and the limit is 2160. Removing 3 and 1 frees 2160 and
  // the 4-byte partial file makes it 2164; what is left equals the limit exactly, which is
  // allowed.
  const auto pruned = prune_cache(folder_, std::uint64_t{2} * (1000 + 80));
  ASSERT_TRUE(pruned.ok());
  EXPECT_EQ(*pruned, "removed 3 files (2164 bytes); 2 entries (2160 bytes) are left in " + folder_.string() + "\n");
  EXPECT_EQ(get(key_of(3)), "<miss>");
  EXPECT_EQ(get(key_of(1)), "<miss>");
  EXPECT_EQ(get(key_of(4)), payload);
  EXPECT_EQ(get(key_of(2)), payload);
  EXPECT_FALSE(prune_cache(folder_ / "absent", 0).ok());
}

TEST_F(CompressionCacheTest, AFolderThatCannotBeUsedIsAWarning) {
  std::ofstream(folder_ / "file") << "not a folder";
  const auto opened = CompressionCache::open(folder_ / "file");
  ASSERT_FALSE(opened);
  const std::string& warning = opened.failure().text();
  // rfind from position 0 can match only at the start, so this tests for a prefix.
  EXPECT_EQ(warning.rfind("cache folder " + (folder_ / "file").string() + " cannot be used: ", 0), 0u) << warning;
  EXPECT_NE(warning.find("; packing without it"), std::string::npos);
  EXPECT_FALSE(CompressionCache::open(folder_ / "file" / "below"));
}

}  // namespace
}  // namespace twpack
