#include "pack/program_name.h"

#include <gtest/gtest.h>

#include <string>

#include "pack/create_package_testing.h"
#include "package/package.h"

namespace twpack {
namespace {

namespace fs = std::filesystem;
using create_testing::CreatePackageTest;
using create_testing::read_bytes;
using create_testing::write_text;

// --exe finds the program as Windows would, in any letter case, and the
// package names it as the folder does: one project file builds the same on
// both hosts.
TEST_F(CreatePackageTest, FindsTheProgramInAnyLetterCase) {
  const struct {
    const char* label;
    std::string given, executable;
  } cases[] = {
      {"as the folder has it", "App.exe", ".\\App.exe"},
      {"in capitals", "APP.EXE", ".\\App.exe"},
      {"below a folder", "DATA/SUB/ASSET.TXT", ".\\data\\sub\\asset.txt"},
      {"in lower case", "app.exe", ".\\App.exe"},
  };
  for (const auto& c : cases) {
    const fs::path output = root_ / "app.twpkg";
    ASSERT_EQ(create({app_, c.given, output}), "") << c.label;
    const auto bytes = read_bytes(output);
    const auto package = portable::package::read_package(bytes.data(), bytes.size());
    ASSERT_TRUE(package) << c.label;
    EXPECT_EQ(package->executable, c.executable) << c.label;
  }
}

TEST_F(CreatePackageTest, AProgramNotFoundGetsACandidate) {
  const std::string missing = "executable not found in the folder: " + (app_ / "").string();
  const struct {
    const char* label;
    std::string given;
    std::string error;
  } cases[] = {
      {"the only program", "Tool.exe", missing + "Tool.exe; the folder's only program is App.exe: --exe App.exe"},
  };
  for (const auto& c : cases) EXPECT_EQ(create({app_, c.given, root_ / "out.twpkg"}), c.error) << c.label;
  // Several programs: the list, and the nearest when one is near.
  write_text(app_ / "tools" / "Helper.exe", "MZ another program");
  const std::string programs = "; the folder's programs are App.exe, tools/Helper.exe";
  EXPECT_EQ(create({app_, "Tool.exe", root_ / "out.twpkg"}), missing + "Tool.exe" + programs) << "none near";
  EXPECT_EQ(create({app_, "tools/helpr.exe", root_ / "out.twpkg"}),
            missing + "tools/helpr.exe; did you mean --exe tools/Helper.exe?" + programs);
  for (int i = 0; i < 8; ++i) write_text(app_ / std::string("z").append(std::to_string(i)).append(".exe"), "MZ");
  EXPECT_EQ(create({app_, "Tool.exe", root_ / "out.twpkg"}),
            missing +
                "Tool.exe; the folder's programs are App.exe, tools/Helper.exe, z0.exe, z1.exe, z2.exe, z3.exe, "
                "z4.exe, z5.exe and 2 more");
}

}  // namespace
}  // namespace twpack
