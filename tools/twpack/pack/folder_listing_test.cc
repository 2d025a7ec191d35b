#include "pack/folder_listing.h"

#include <gtest/gtest.h>

#include <string>

#include "pack/create_package_testing.h"

namespace twpack {
namespace {

namespace fs = std::filesystem;
using create_testing::CreatePackageTest;

// A package carries files: folders that hold nothing are named in one note,
// and a folder holding only an empty folder is named by that one.
TEST_F(CreatePackageTest, EmptyFoldersAreNamedInOneNote) {
  const fs::path output = root_ / "app.twpkg";
  Noted<PackageTotals> created = create_package({app_, "App.exe", output});
  ASSERT_TRUE(created.outcome) << created.outcome.failure().text();
  EXPECT_EQ(created.notes, "") << "no empty folder";

  fs::create_directories(app_ / "logs");
  fs::create_directories(app_ / "cache" / "tmp");
  created = create_package({app_, "App.exe", output});
  ASSERT_TRUE(created.outcome);
  EXPECT_EQ(created.notes,
            "twpack: note: 2 empty folders are left out, since a package carries files (the program must make them, "
            "or put a file in each): cache/tmp, logs\n");
  EXPECT_EQ(created.outcome->files, 4u);

  for (int i = 0; i < 5; ++i) fs::create_directories(app_ / std::string("e").append(std::to_string(i)));
  EXPECT_EQ(empty_folders_note({"a"}),
            "twpack: note: 1 empty folder is left out, since a package carries files (the program must make it, or "
            "put a file in it): a\n");
  EXPECT_EQ(create_package({app_, "App.exe", output}).notes,
            "twpack: note: 7 empty folders are left out, since a package carries files (the program must make them, "
            "or put a file in each): cache/tmp, e0, e1, e2, e3 and 2 more\n");
}

}  // namespace
}  // namespace twpack
