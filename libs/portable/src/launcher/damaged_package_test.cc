/*
 * Holds damaged_package_text to whole sentences, so that wording, punctuation and count are
 * checked together.
 */
#include "launcher/damaged_package.h"

#include <gtest/gtest.h>

namespace portable::launcher {
namespace {

TEST(DamagedPackageTextTest, NamesTheLauncherTheFirstEntryAndHowManyMore) {
  // One entry gives no count, two give "1 more file", three "2 more files"; an empty exe_name
  // gives "the launcher". In the last row the newline comes out as the four characters \x0a.
  const struct {
    const char* exe_name;
    std::vector<std::string> damaged;
    const char* text;
  } cases[] = {
      {"QuillPad.exe",
       {".\\riched20.dll"},
       "QuillPad.exe is damaged: download it again (.\\riched20.dll cannot be unpacked)"},
      {"QuillPad.exe",
       {".\\a.dll", ".\\b.dll"},
       "QuillPad.exe is damaged: download it again (.\\a.dll and 1 more file cannot be unpacked)"},
      {"QuillPad.exe",
       {".\\a.dll", ".\\b.dll", ".\\c.dll"},
       "QuillPad.exe is damaged: download it again (.\\a.dll and 2 more files cannot be unpacked)"},
      {"", {".\\a.dll"}, "the launcher is damaged: download it again (.\\a.dll cannot be unpacked)"},
      // A name from the package cannot break the line.
      {"Tool.exe", {".\\a\nb.dll"}, "Tool.exe is damaged: download it again (.\\a\\x0ab.dll cannot be unpacked)"},
  };
  // The expected sentence is printed on failure to tell which row it was.
  for (const auto& c : cases) EXPECT_EQ(damaged_package_text(c.exe_name, c.damaged), c.text) << c.text;
}

}  // namespace
}  // namespace portable::launcher
