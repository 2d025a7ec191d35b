/*
 * Checks how whole-file writes and temporary paths behave at the limit of a file name's length,
 * against the real file system. The fixture works in a folder named after the running test, so a
 * test can count what is left there and see that no partial file stayed behind.
 */
#include "host/file_io.h"

#include <gtest/gtest.h>

#include <string>

namespace twpack {
namespace {

namespace fs = std::filesystem;

class FileIoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("twpack_file_io_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    // A run that was killed leaves its folder under this same name, and the counts below need an
    // empty one.
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path root_;
};

TEST_F(FileIoTest, OutputNamesUpToTheFileSystemsLimitWork) {
  const std::uint8_t bytes[] = {1, 2, 3};
  // The longest name the file system keeps: no longer partial name may be
  // derived from it.
  for (const std::size_t length : {std::size_t{1}, std::size_t{240}, std::size_t{255}}) {
    const fs::path output = root_ / std::string(length, 'a');
    const Status written = write_file_atomically(output, bytes);
    EXPECT_TRUE(written) << length << ": " << (written ? "" : written.failure().text());
    EXPECT_EQ(fs::file_size(output), 3u) << length;
  }
  // Nothing but the outputs is left.
  EXPECT_EQ(std::distance(fs::directory_iterator(root_), fs::directory_iterator()), 3);
}

TEST_F(FileIoTest, NameTooLongSaysSo) {
  const std::uint8_t bytes[] = {1};
  // One past the limit of 255. The empty folder shows that the failure left neither output nor
  // partial file.
  const fs::path output = root_ / std::string(256, 'a');
  const Status written = write_file_atomically(output, bytes);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.failure().text(), "name too long: " + output.string());
  EXPECT_TRUE(fs::is_empty(root_));
}

TEST_F(FileIoTest, TemporaryPathsAreShortDistinctAndBesideTheOutput) {
  const fs::path output = root_ / std::string(250, 'b');
  const auto first = temporary_path_beside(output);
  const auto second = temporary_path_beside(output);
  ASSERT_TRUE(first && second);
  EXPECT_NE(*first, *second);
  EXPECT_EQ(first->parent_path(), root_);
  // A name derived from the 250-character output could not be this short.
  EXPECT_LT(first->filename().string().size(), 40u);
}

}  // namespace
}  // namespace twpack
