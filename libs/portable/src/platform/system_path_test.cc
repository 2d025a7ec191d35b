#include "platform/system_path.h"

#include <gtest/gtest.h>

namespace portable::platform {
namespace {

TEST(SystemPathTest, JoinPutsOneSeparatorBeforeTheStoredName) {
  const SystemPath folder = SystemPath::from_system(u"C:\\Users\\\u00e9\\AppData\\Local");
  EXPECT_EQ(join(folder, "meadowlarkbridge_app_1f").system(), u"C:\\Users\\\u00e9\\AppData\\Local\\meadowlarkbridge_app_1f");
  EXPECT_EQ(join(folder, ".\\data\\\xE2\x82\xAC.txt").text(), "C:\\Users\\\xC3\xA9\\AppData\\Local\\.\\data\\\xE2\x82\xAC.txt");
}

TEST(SystemPathTest, TextOfAnUnpairedSurrogateIsTheReplacementCharacter) {
  EXPECT_EQ(SystemPath::from_system(std::u16string(u"C:\\a") + char16_t{0xD800}).text(), "C:\\a\xEF\xBF\xBD");
}

TEST(SystemPathTest, ParentDirectoryEndsBeforeTheLastSeparator) {
  EXPECT_EQ(parent_directory(SystemPath::from_system(u"C:\\a\\b/c.txt")).system(), u"C:\\a\\b");
  EXPECT_TRUE(parent_directory(SystemPath::from_system(u"c.txt")).empty());
}

TEST(SystemPathTest, LastComponent) {
  EXPECT_EQ(last_component(u"C:\\Users\\x\\Downloads\\Support-Customer.exe"), u"Support-Customer.exe");
  EXPECT_EQ(last_component(u"C:/a/b.exe"), u"b.exe");
  EXPECT_EQ(last_component(u"b.exe"), u"b.exe");
  EXPECT_EQ(last_component(u"C:\\dir\\"), u"");
  EXPECT_EQ(last_component(u""), u"");
}

}  // namespace
}  // namespace portable::platform
