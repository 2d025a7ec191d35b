/*
 * Runs the output checks against real files and links in a temporary folder that SetUp builds for
 * each test and TearDown removes. One test sends a table of outputs through check_output and looks
 * for the expected part of each message. The other calls same_file and lies_inside directly, then
 * check_output without a folder to pack.
 */
#include "output_checks.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace twpack {
namespace {

namespace fs = std::filesystem;

class OutputChecksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("twpack_output_checks_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    // A run that ended before TearDown may have left the folder, and making the links over old
    // ones would throw.
    fs::remove_all(root_);
    fs::create_directories(root_ / "app" / "sub");
    write(root_ / "app" / "App.exe");
    write(root_ / "MyApp.ico");
    write(root_ / "bare.exe");
    fs::create_hard_link(root_ / "MyApp.ico", root_ / "hard.ico");
    fs::create_symlink(root_ / "bare.exe", root_ / "link.exe");
    fs::create_directory_symlink(root_ / "app", root_ / "app_link");
  }
  void TearDown() override { fs::remove_all(root_); }
  // The temporary stream closes at the end of the statement, so the byte is written before SetUp
  // goes on.
  static void write(const fs::path& path) { std::ofstream(path) << "x"; }

  fs::path root_;
};

TEST_F(OutputChecksTest, RefusesAnOutputThatIsAnInput) {
  struct Case {
    const char* label;
    fs::path output;
    std::string error;  // empty: accepted
  };
  const fs::path& r = root_;
  const Case cases[] = {
      {"the icon itself", r / "MyApp.ico", "is the icon"},
      {"the icon through another path", r / "app" / ".." / "MyApp.ico", "is the icon"},
      {"a hard link to the icon", r / "hard.ico", "is the icon"},
      {"a symbolic link to the stub", r / "link.exe", "is the launcher"},
      {"the program inside the folder", r / "app" / "App.exe", "lies inside the folder being packed"},
      {"a new file inside the folder", r / "app" / "sub" / "new.twpkg", "lies inside the folder being packed"},
      {"inside through a linked folder", r / "app_link" / "x.exe", "lies inside the folder being packed"},
      {"the folder itself", r / "app", "lies inside the folder being packed"},
      {"a new file beside the folder", r / "MyApp.exe", ""},
      {"a folder whose name starts like the app's", r / "application" / "x.exe", ""},
      {"an existing unrelated file", r / "bare.exe.old", ""},
  };
  const NamedInput inputs[] = {{"the launcher", r / "bare.exe"}, {"the icon", r / "MyApp.ico"}, {"the package", {}}};
  for (const Case& c : cases) {
    // The messages also pin the order of the checks: link.exe is a link and "app" a folder, yet
    // both are refused before the file type is looked at.
    const Status checked = check_output(c.output, inputs, r / "app");
    if (c.error.empty()) {
      EXPECT_TRUE(checked) << c.label << ": " << checked.failure().text();
      continue;
    }
    // Stops the test on an accepted output, as the failure is read next.
    ASSERT_FALSE(checked) << c.label;
    const std::string text = checked.failure().text();
    EXPECT_NE(text.find(c.error), std::string::npos) << c.label << ": " << text;
    // One line naming both paths.
    EXPECT_NE(text.find(c.output.string()), std::string::npos) << c.label << ": " << text;
    EXPECT_EQ(text.find('\n'), std::string::npos) << c.label;
  }
}

TEST_F(OutputChecksTest, SameFileAndInsideWithoutAFolderToPack) {
  EXPECT_TRUE(same_file(root_ / "nothing" / ".." / "new.exe", root_ / "new.exe"));
  EXPECT_FALSE(same_file(root_ / "new.exe", root_ / "bare.exe"));
  EXPECT_TRUE(lies_inside(root_ / "app_link" / "deeper" / "x", root_ / "app"));
  // Begins with the folder's path but resolves to a file beside it, "../x" seen from the folder.
  EXPECT_FALSE(lies_inside(root_ / "app" / ".." / "x", root_ / "app"));
  const NamedInput none[] = {{"the icon", {}}};
  // Accepted because both the input's path and the packed folder are empty, and nothing stands at
  // the output yet.
  EXPECT_TRUE(check_output(root_ / "app" / "x.exe", none));
}

}  // namespace
}  // namespace twpack
