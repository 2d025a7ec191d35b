/*
 * Runs the output checks against a real folder tree with hard and symbolic links, since what they
 * decide depends on what is on the disk. The fixture builds the tree anew for each of its tests
 * and removes it afterwards. Messages are compared as well as outcomes, because the order of the
 * checks decides which refusal the user sees.
 */
#include "host/output_checks.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "host/same_name.h"

namespace twpack {
namespace {

namespace fs = std::filesystem;

class OutputChecksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test's name is part of the path, so tests of this fixture running at the same time do
    // not share a tree.
    root_ = fs::temp_directory_path() /
            ("twpack_output_checks_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    // An interrupted run may have left its tree behind, and creating the links again over it would
    // throw.
    fs::remove_all(root_);
    fs::create_directories(root_ / "app" / "sub");
    // Shares its first letters with "app", to show that folders are compared by whole path
    // elements and not as text.
    fs::create_directories(root_ / "application");
    write(root_ / "app" / "App.exe");
    write(root_ / "MyApp.ico");
    write(root_ / "bare.exe");
    fs::create_hard_link(root_ / "MyApp.ico", root_ / "hard.ico");
    fs::create_symlink(root_ / "bare.exe", root_ / "link.exe");
    fs::create_directory_symlink(root_ / "app", root_ / "app_link");
  }
  void TearDown() override { fs::remove_all(root_); }
  static void write(const fs::path& path) { std::ofstream(path) << "x"; }

  fs::path root_;
};

// Several outputs break more than one rule, and the expected text fixes which is reported.
// link.exe is a symbolic link, yet it must be named as the launcher, so inputs are compared before
// the kind of file is looked at. Likewise "app" is refused as inside the packed folder before it
// is refused as a folder.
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
  // The package has no path, as when a command is run without that input, and must be skipped
  // rather than compared.
  const NamedInput inputs[] = {{"the launcher", r / "bare.exe"}, {"the icon", r / "MyApp.ico"}, {"the package", {}}};
  for (const Case& c : cases) {
    const Status checked = check_output(c.output, inputs, r / "app");
    if (c.error.empty()) {
      EXPECT_TRUE(checked) << c.label << ": " << checked.failure().text();
      continue;
    }
    // ASSERT ends the test here, because the lines below read a failure that an accepted output
    // does not have.
    ASSERT_FALSE(checked) << c.label;
    const std::string text = checked.failure().text();
    EXPECT_NE(text.find(c.error), std::string::npos) << c.label << ": " << text;
    // One line naming both paths.
    EXPECT_NE(text.find(c.output.string()), std::string::npos) << c.label << ": " << text;
    EXPECT_EQ(text.find('\n'), std::string::npos) << c.label;
  }
}

// The folder an output goes into is there before anything is packed; the
// line names it as the user wrote it.
TEST_F(OutputChecksTest, RefusesAnOutputInAFolderThatIsNotThere) {
  const fs::path& r = root_;
  const std::string root = r.string();
  const struct {
    const char* label;
    fs::path output;
    std::string error;  // empty: accepted
  } cases[] = {
      {"a folder that is there", r / "app" / "sub" / "x.exe", ""},
      {"a bare name: the current folder", "x.exe", ""},
      {"a missing folder", "nosuchdir/a.exe", "nosuchdir/: no such folder"},
      {"a missing folder deeper down", r / "app" / "none" / "deeper" / "a.exe",
       root + "/app/none/deeper/: no such folder"},
      {"a file where the folder goes", r / "bare.exe" / "a.exe", root + "/bare.exe/: not a folder"},
      {"a folder through a link", r / "app_link" / "sub" / "x.exe", ""},
  };
  // With one empty input and no packed folder, the folder check and the replaceable check are what
  // remain.
  const NamedInput none[] = {{"the icon", {}}};
  for (const auto& c : cases) {
    const Status checked = check_output(c.output, none);
    // The whole text is compared: for "nosuchdir/a.exe" the message keeps everything up to and
    // including the last separator, "nosuchdir/".
    EXPECT_EQ(checked ? std::string() : checked.failure().text(), c.error) << c.label;
  }
}

// Names compare as the host's file system compares them: Linux keeps names
// that differ in case apart.
TEST_F(OutputChecksTest, ComparesNamesAsTheHostDoes) {
  EXPECT_FALSE(same_name("App", "APP"));
  EXPECT_TRUE(same_name("App", "App"));
  // Needs a temporary folder that tells case apart, so that "APP" and "app" are two folders.
  fs::create_directories(root_ / "APP");
  EXPECT_FALSE(lies_inside(root_ / "APP" / "x.exe", root_ / "app"));
  // Joining an empty name adds a trailing separator, which must not count as one more element.
  EXPECT_TRUE(lies_inside(root_ / "app" / "x.exe", root_ / "app" / ""));
  EXPECT_FALSE(same_file(root_ / "APP" / "x.exe", root_ / "app" / "x.exe"));
}

// The last extension decides, in any case: "MyApp.EXE" passes, while "MyApp.exe.bak" ends in
// ".bak" and gets the warning.
TEST(ExeEndingWarningTest, WarnsOfALauncherWindowsWillNotRun) {
  const struct {
    const char* output;
    std::string warning;
  } cases[] = {
      {"out/MyApp.exe", ""},
      {"MyApp.EXE", ""},
      {"out/MyApp", "twpack: warning: out/MyApp has no .exe ending; Windows will not run it by double-click\n"},
      {"MyApp.exe.bak", "twpack: warning: MyApp.exe.bak has no .exe ending; Windows will not run it by double-click\n"},
      {"MyApp.ex", "twpack: warning: MyApp.ex has no .exe ending; Windows will not run it by double-click\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(exe_ending_warning(c.output), c.warning) << c.output;
}

// Paths that do not exist yet are still resolved: ".." cancels the missing "nothing", and app_link
// is followed although "deeper" below it is missing.
TEST_F(OutputChecksTest, SameFileAndInsideWithoutAFolderToPack) {
  EXPECT_TRUE(same_file(root_ / "nothing" / ".." / "new.exe", root_ / "new.exe"));
  EXPECT_FALSE(same_file(root_ / "new.exe", root_ / "bare.exe"));
  EXPECT_TRUE(lies_inside(root_ / "app_link" / "deeper" / "x", root_ / "app"));
  EXPECT_FALSE(lies_inside(root_ / "app" / ".." / "x", root_ / "app"));
  const NamedInput none[] = {{"the icon", {}}};
  // The same kind of output is refused when "app" is the packed folder; without one it is
  // accepted.
  EXPECT_TRUE(check_output(root_ / "app" / "x.exe", none));
}

}  // namespace
}  // namespace twpack
