#include "extraction/extraction_dir.h"

#include <gtest/gtest.h>

#include "text/utf.h"

namespace portable::extraction {
namespace {

// Only the last dot cuts: "y.tar.gz" keeps "y.tar", and "..x" has its last dot at index 1, which
// leaves ".". A path ending in a separator has an empty last component and so an empty stem.
TEST(ExtractionDirTest, FileStem) {
  const std::pair<const char16_t*, const char16_t*> cases[] = {
      {u"C:\\a\\Support Tool (2).exe", u"Support Tool (2)"},
      {u"C:/x/y.tar.gz", u"y.tar"},
      {u"C:\\x\\.hidden", u".hidden"},
      {u"C:\\x\\..", u".."},
      {u"noext", u"noext"},
      {u"a.", u"a"},
      {u"C:\\x\\..x", u"."},
      {u"C:\\dir\\", u""},
      {u"", u""},
  };
  for (const auto& [path, stem] : cases) EXPECT_EQ(file_stem(path), stem) << text::utf16_to_utf8_lossy(path);
}

TEST(ExtractionDirTest, WrittenProgramPath) {
  const std::pair<const char*, const char*> cases[] = {
      {".\\App.exe", ".\\App.exe"},
      {"  .\\App.exe  ", ".\\App.exe"},
      {"./bin/App.exe. ", ".\\bin\\App.exe"},
      {".\\  bin\\App.exe", ".\\  bin\\App.exe"},  // leading blanks belong to the name
      {"App.exe", "App.exe"},
  };
  for (const auto& [stored, written] : cases) EXPECT_EQ(written_program_path(stored), written) << stored;
}

// The executable counts only when the own path has no stem: the first row passes one and it is
// ignored, while "C:\dir\" falls back to it. In "Support Tool (2)" the blank and the bracket next
// to each other give two underscores, as runs are not merged.
TEST(ExtractionDirTest, LauncherName) {
  const struct {
    const char16_t* own_path;
    const char* executable;
    // Expected as UTF-8 bytes, since launcher_name takes UTF-16 but returns UTF-8.
    const char* name;
  } cases[] = {
      {u"C:\\Users\\x\\Downloads\\Support Tool (2).exe", ".\\MeadowlarkBridge.exe", "support_tool__2_"},
      {u"C:\\x\\App-QS-2.exe", "", "app-qs-2"},
      {u"C:\\x\\v1.2-beta.exe", "", "v1_2-beta"},
      {u"C:\\x\\\u039f\u0394\u039f\u03a3.exe", "", "\xce\xbf\xce\xb4\xce\xbf\xcf\x82"},  // ΟΔΟΣ: final sigma
      {u"C:\\x\\\u00bd\u216b\u0663x.exe", "", "\xc2\xbd\xe2\x85\xbb\xd9\xa3x"},          // No, Nl, Nd stay
      {u"C:\\x\\app\u2605.exe", "", "app_"},
      {u"C:\\x\\.exe", "", "_exe"},
      {u"", ".\\MeadowlarkBridge.exe", "meadowlarkbridge"},
      {u"", " .\\My App .exe", "my app"},  // the fallback is trimmed and lower-cased, not mapped
      {u"C:\\dir\\", "./Tools/Run.EXE", "run"},
      {u"", "", "tarnwick"},
      {u"", " ", "tarnwick"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(launcher_name(c.own_path, c.executable), c.name) << text::utf16_to_utf8_lossy(c.own_path);
  }
}

// The refusals have different grounds. After the prefix, "customer_1a253bf8859" is 20 characters
// and too long, "abc_1" is short enough but holds "_", and "toolbox_1" fails earlier because the
// prefix ends in an underscore.
TEST(ExtractionDirTest, OtherBuildsAreTheStampsOfThisLauncherName) {
  const std::string prefix = version_prefix("tool");
  // The row ending in 8858 differs from this name in its last digit alone, so it must count as
  // another build.
  const std::string own = directory_name("tool", 0x1a253bf8859);
  const struct {
    const char* folder;
    bool other_build;
  } cases[] = {
      {"meadowlarkbridge_tool_1", true},
      {"meadowlarkbridge_tool_1a253bf8858", true},
      {"meadowlarkbridge_tool_ffffffffffffffff", true},
      {"meadowlarkbridge_tool_1a253bf8859", false},      // this build's own
      {"meadowlarkbridge_tool__2__1a253bf8859", false},  // "Tool (2).exe"
      {"meadowlarkbridge_tool_customer_1a253bf8859", false},
      {"meadowlarkbridge_tool_2_x", false},
      {"meadowlarkbridge_tool_abc_1", false},
      {"meadowlarkbridge_tool_1A253BF8859", false},  // never written in upper case
      {"meadowlarkbridge_tool_01", false},           // nor with a leading zero
      {"meadowlarkbridge_tool_0", false},
      {"meadowlarkbridge_tool_1ffffffffffffffff", false},  // more than 64 bits
      {"meadowlarkbridge_tool_", false},
      {"meadowlarkbridge_tool", false},
      {"meadowlarkbridge_toolbox_1", false},
      {"meadowlarkbridge_other_1", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_other_build_directory(c.folder, prefix, own), c.other_build) << c.folder;
}

TEST(ExtractionDirTest, DroppedFileComponents) {
  using Components = std::vector<std::string>;
  EXPECT_EQ(dropped_file_components(".\\sub\\a.dll"), (Components{"sub", "a.dll"}));
  EXPECT_EQ(dropped_file_components("./a//b"), (Components{"a", "b"}));
  EXPECT_EQ(dropped_file_components("a.dll"), (Components{"a.dll"}));
  // These are refused whole, not repaired: ".\x\..\..\a.dll" climbs out of the directory, "." and
  // ".\" leave no component, and "meta.toml" is the stamp file's own name.
  for (const char* name :
       {"..\\a.dll", "C:\\a.dll", "\\a.dll", "/a.dll", "\\\\server\\share\\a.dll", "a:b.dll", ".\\x\\..\\..\\a.dll",
        ".\\", ".", "", ".\\CON", ".\\nul.txt", ".\\meta.toml", ".\\x.", ".\\a?b"}) {
    // Tests that the optional holds no value.
    EXPECT_FALSE(dropped_file_components(name)) << name;
  }
}

}  // namespace
}  // namespace portable::extraction
