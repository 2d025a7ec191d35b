#include "extraction/extraction_dir.h"

#include <gtest/gtest.h>

#include "text/utf.h"

namespace portable::extraction {
namespace {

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

TEST(ExtractionDirTest, LauncherName) {
  const struct {
    const char16_t* own_path;
    const char* executable;
    const char* name;
  } cases[] = {
      {u"C:\\Users\\x\\Downloads\\Support Tool (2).exe", ".\\MeadowlarkBridge.exe", "support_tool__2_"},
      {u"C:\\x\\App-QS-2.exe", "", "app-qs-2"},
      {u"C:\\x\\v1.2-beta.exe", "", "v1_2-beta"},
      {u"C:\\x\\\u039f\u0394\u039f\u03a3.exe", "", "\xce\xbf\xce\xb4\xce\xbf\xcf\x82"},  // ΟΔΟΣ: final sigma
      {u"C:\\x\\\u00bd\u216b\u0663x.exe", "", "\xc2\xbd\xe2\x85\xbb\xd9\xa3x"},           // No, Nl, Nd stay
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

TEST(ExtractionDirTest, DroppedFileComponents) {
  using Components = std::vector<std::string>;
  EXPECT_EQ(dropped_file_components(".\\sub\\a.dll"), (Components{"sub", "a.dll"}));
  EXPECT_EQ(dropped_file_components("./a//b"), (Components{"a", "b"}));
  EXPECT_EQ(dropped_file_components("a.dll"), (Components{"a.dll"}));
  for (const char* name : {"..\\a.dll", "C:\\a.dll", "\\a.dll", "/a.dll", "\\\\server\\share\\a.dll", "a:b.dll",
                           ".\\x\\..\\..\\a.dll", ".\\", ".", ""}) {
    EXPECT_FALSE(dropped_file_components(name)) << name;
  }
}

}  // namespace
}  // namespace portable::extraction
