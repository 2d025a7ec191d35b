/*
 * Tests which process id a partial entry's name gives back, and which folders are taken for a
 * cache. The layout test takes one temporary folder through three states in turn (an unmarked
 * cache, the same with a foreign file, then marked), so each step builds on what the one before
 * left.
 */
#include "pack/cache_folder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

namespace twpack {
namespace {

namespace fs = std::filesystem;

TEST(CacheFolderTest, PartialEntriesNameTheirProcess) {
  const struct {
    const char* name;
    std::optional<unsigned long> owner;
  } cases[] = {
      {".partial-1234-1-99", 1234},
      {".partial-0-7-7", 0},
      {".partial-12345678901-1-1", std::nullopt},  // more digits than a process id has
      {".partial-x-1-1", std::nullopt},
      {".partial-", std::nullopt},
      {"partial-1-1-1", std::nullopt},
      {"0f.twc", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(cache_partial_owner(c.name), c.owner) << c.name;
  EXPECT_EQ(cache_partial_owner(cache_partial_name()), static_cast<unsigned long>(::getpid()));
  EXPECT_NE(cache_partial_name(), cache_partial_name());
}

TEST(CacheFolderTest, LayoutSaysWhatIsTwpacksAndWhatIsNot) {
  const fs::path folder = fs::temp_directory_path() / ("twpack-cache-folder-" + std::to_string(::getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder / "ab");
  // The text starts as an entry does, which `has_entry` asks for besides the name.
  std::ofstream(folder / "ab" / "x.twc") << "twpkc001 and the rest";
  EXPECT_TRUE(is_twpack_cache(look_at_cache_folder(folder), false)) << "a cache made before the marker was";

  std::ofstream(folder / "notes.txt") << "a vendor's";
  const CacheLayout stranger = look_at_cache_folder(folder);
  EXPECT_EQ(stranger.stranger, folder / "notes.txt");
  // Even `empty_too` does not let it pass, since the folder is not empty.
  EXPECT_FALSE(is_twpack_cache(stranger, true));

  ASSERT_TRUE(write_cache_marker(folder));
  EXPECT_TRUE(has_cache_marker(folder));
  // notes.txt still stands there: the marker outweighs a stranger.
  EXPECT_TRUE(is_twpack_cache(look_at_cache_folder(folder), false)) << "the marker makes it twpack's";
  fs::remove_all(folder);
}

}  // namespace
}  // namespace twpack
