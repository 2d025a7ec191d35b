// The compression cache's tests' fixture: a cache in a fresh folder of the
// test's own, and entries put and got by their payloads' text.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pack/compression_cache.h"

namespace twpack::cache_testing {

namespace fs = std::filesystem;

inline std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

class CompressionCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("twpack-cache-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    auto opened = CompressionCache::open(folder_);
    ASSERT_TRUE(opened) << opened.failure().text();
    cache_ = std::move(opened).value();
  }
  void TearDown() override { fs::remove_all(folder_); }

  static CompressionCache::Key key_of(std::uint8_t content, int quality = 11, int window = 24) {
    portable::platform::Sha256Digest digest{};
    digest.fill(content);
    return CompressionCache::key(digest, quality, window);
  }
  void put(const CompressionCache::Key& key, std::string_view payload) {
    auto entry = cache_->store(key);
    entry->write(bytes_of(payload.substr(0, payload.size() / 2)));
    entry->write(bytes_of(payload.substr(payload.size() / 2)));
    entry->commit();
  }
  // The payload under `key`; "<miss>" when there is none.
  std::string get(const CompressionCache::Key& key) {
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
      if (file.is_regular_file() && file.path().filename() != "CACHEDIR.TAG") found.push_back(file.path());
    }
    return found;
  }

  fs::path folder_;
  std::unique_ptr<CompressionCache> cache_;
};

}  // namespace twpack::cache_testing
