#include "platform/system_path.h"

#include <gtest/gtest.h>

namespace portable::platform {
namespace {

TEST(SystemPathTest, JoinPutsOneSeparatorBeforeTheStoredName) {
  const SystemPath folder = SystemPath::from_system(u"C:\\Users\\\u00e9\\AppData\\Local");
  EXPECT_EQ(join(folder, "meadowlarkbridge_app_1f").system(),
            u"C:\\Users\\\u00e9\\AppData\\Local\\meadowlarkbridge_app_1f");
  // Below a plain folder ".\" stays in the text, and the name's UTF-8 bytes come back unchanged
  // after the trip through UTF-16.
  EXPECT_EQ(join(folder, ".\\data\\\xE2\x82\xAC.txt").text(),
            "C:\\Users\\\xC3\xA9\\AppData\\Local\\.\\data\\\xE2\x82\xAC.txt");
}

TEST(SystemPathTest, TextOfAnUnpairedSurrogateIsTheReplacementCharacter) {
  // 0xD800 is a high surrogate with no low one after it; EF BF BD is U+FFFD in UTF-8.
  EXPECT_EQ(SystemPath::from_system(std::u16string(u"C:\\a") + char16_t{0xD800}).text(), "C:\\a\xEF\xBF\xBD");
}

TEST(SystemPathTest, ParentDirectoryEndsBeforeTheLastSeparator) {
  // The '/' is the last separator here, so the cut falls there and the '\' before it stays.
  EXPECT_EQ(parent_directory(SystemPath::from_system(u"C:\\a\\b/c.txt")).system(), u"C:\\a\\b");
  EXPECT_TRUE(parent_directory(SystemPath::from_system(u"c.txt")).empty());
}

TEST(SystemPathTest, ExtendedFormIsMadeOnceFromTheAbsoluteFolder) {
  struct Case {
    const char16_t* folder;
    const char16_t* system;
  };
  // The second row turns '/' into '\' and loses the doubled separator, the "." and the closing
  // '\'. The last two rows already carry a prefix, which must not be added twice.
  const Case cases[] = {
      {u"C:\\Users\\x\\AppData\\Local", u"\\\\?\\C:\\Users\\x\\AppData\\Local"},
      {u"C:/Users//x/./Local\\", u"\\\\?\\C:\\Users\\x\\Local"},
      {u"\\\\server\\share\\Local", u"\\\\?\\UNC\\server\\share\\Local"},
      {u"//server/share/Local", u"\\\\?\\UNC\\server\\share\\Local"},
      {u"\\\\?\\C:\\Local", u"\\\\?\\C:\\Local"},
      {u"\\\\?\\UNC\\server\\share", u"\\\\?\\UNC\\server\\share"},
  };
  for (const Case& c : cases) {
    const SystemPath path = SystemPath::extended(c.folder);
    EXPECT_EQ(path.system(), c.system) << SystemPath::from_system(c.folder).text();
    EXPECT_EQ(path.shown(), c.folder) << "shown as given";
  }
}

TEST(SystemPathTest, JoinBelowAnExtendedFolderResolvesWhatWindowsWouldNot) {
  const SystemPath folder = SystemPath::extended(u"C:\\Local\\meadowlarkbridge_app_1f");
  struct Case {
    const char* name;
    const char16_t* system;
    const char* shown;
  };
  // In the fourth row "  ." is emptied and dropped, and "App.exe. " loses its blank and then its
  // dot.
  const Case cases[] = {
      {".\\data\\x.txt", u"\\\\?\\C:\\Local\\meadowlarkbridge_app_1f\\data\\x.txt",
       "C:\\Local\\meadowlarkbridge_app_1f\\.\\data\\x.txt"},
      {"./a//b/./c", u"\\\\?\\C:\\Local\\meadowlarkbridge_app_1f\\a\\b\\c",
       "C:\\Local\\meadowlarkbridge_app_1f\\./a//b/./c"},
      {".\\.\\x\\", u"\\\\?\\C:\\Local\\meadowlarkbridge_app_1f\\x", "C:\\Local\\meadowlarkbridge_app_1f\\.\\.\\x\\"},
      {"  .\\App.exe. ", u"\\\\?\\C:\\Local\\meadowlarkbridge_app_1f\\App.exe",
       "C:\\Local\\meadowlarkbridge_app_1f\\  .\\App.exe. "},
      {"meta.toml", u"\\\\?\\C:\\Local\\meadowlarkbridge_app_1f\\meta.toml",
       "C:\\Local\\meadowlarkbridge_app_1f\\meta.toml"},
  };
  for (const Case& c : cases) {
    const SystemPath path = join(folder, c.name);
    EXPECT_EQ(path.system(), c.system) << c.name;
    EXPECT_EQ(path.text(), c.shown) << c.name;
  }
  // A listed name is taken as the system gave it.
  EXPECT_EQ(folder.listed_child(u"x.").system(), u"\\\\?\\C:\\Local\\meadowlarkbridge_app_1f\\x.");
}

TEST(SystemPathTest, ParentOfAnExtendedPathStopsAtThePrefix) {
  const SystemPath path = join(SystemPath::extended(u"C:\\Local"), ".\\data\\x");
  // The "." went when the path was joined, so the system form has one component fewer than the
  // shown one; each is cut at its own last separator.
  EXPECT_EQ(parent_directory(path).system(), u"\\\\?\\C:\\Local\\data");
  EXPECT_EQ(parent_directory(path).text(), "C:\\Local\\.\\data");
  EXPECT_EQ(parent_directory(SystemPath::extended(u"C:\\Local")).system(), u"\\\\?\\C:");
  // The second step starts from "\\?\C:", shown as "C:", which has no folder above it.
  EXPECT_TRUE(parent_directory(parent_directory(SystemPath::extended(u"C:\\Local"))).empty());
}

// A base folder at a drive's root: "\\?\X:" would name the volume.
TEST(SystemPathTest, ADrivesRootKeepsItsSeparatorAndJoinsWithOne) {
  const SystemPath root = SystemPath::extended(u"X:\\");
  EXPECT_EQ(root.system(), u"\\\\?\\X:\\");
  EXPECT_EQ(SystemPath::extended(u"X:").system(), u"\\\\?\\X:\\");
  const SystemPath below = join(root, "meadowlarkbridge_app_1f");
  EXPECT_EQ(below.system(), u"\\\\?\\X:\\meadowlarkbridge_app_1f");
  EXPECT_EQ(below.text(), "X:\\meadowlarkbridge_app_1f");
  EXPECT_EQ(join(below, "a.dll").text(), "X:\\meadowlarkbridge_app_1f\\a.dll");
}

TEST(SystemPathTest, LastComponent) {
  EXPECT_EQ(last_component(u"C:\\Users\\x\\Downloads\\Support-Customer.exe"), u"Support-Customer.exe");
  EXPECT_EQ(last_component(u"C:/a/b.exe"), u"b.exe");
  EXPECT_EQ(last_component(u"b.exe"), u"b.exe");
  // A closing separator leaves an empty last component, not "dir".
  EXPECT_EQ(last_component(u"C:\\dir\\"), u"");
  EXPECT_EQ(last_component(u""), u"");
}

}  // namespace
}  // namespace portable::platform
