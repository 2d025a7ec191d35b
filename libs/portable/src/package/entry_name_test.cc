#include "package/entry_name.h"

#include <gtest/gtest.h>

#include <string>

namespace portable::package {
namespace {

TEST(EntryNameTest, NamesWindowsCannotHoldAreRefused) {
  const std::string long_ascii(255, 'a');
  const std::string emoji = "\xF0\x9F\x98\x80";  // two UTF-16 units
  std::string long_emoji;
  for (int i = 0; i < 127; ++i) long_emoji += emoji;  // 254 units
  const struct {
    std::string name;
    bool storable;
  } cases[] = {
      // Ordinary names.
      {".\\App.exe", true},
      {"./data/sub/x.bin", true},
      {"a.dll", true},
      {".\\.\\a.dll", true},
      {".\\.hidden", true},
      {".\\a..b.dll", true},
      {".\\dir\\\\a.dll", true},
      {".\\\xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80.txt", true},
      {".\\with space\\x.txt", true},
      // Control characters and reserved characters, in any component.
      {".\\a\nb.txt", false},
      {".\\a\rb.txt", false},
      {".\\a\tb.txt", false},
      {std::string(".\\a") + '\0' + "b.txt", false},
      {".\\a\x1F" "b.txt", false},
      {".\\dir\x01\\x.txt", false},
      {".\\a<b", false},
      {".\\a>b", false},
      {".\\a\"b", false},
      {".\\a|b", false},
      {".\\a?b", false},
      {".\\a*b", false},
      {".\\a:b", false},
      // Device names, any case, with or without an extension, in any component.
      {".\\CON", false},
      {".\\con", false},
      {".\\nul.txt", false},
      {".\\COM1.dll", false},
      {".\\com9", false},
      {".\\LPT1", false},
      {".\\lpt5.tar.gz", false},
      {".\\PRN", false},
      {".\\Aux.h", false},
      {".\\CONIN$", false},
      {".\\conout$.log", false},
      {".\\COM\xC2\xB9", false},
      {".\\lpt0.txt", false},
      {".\\nul .txt", false},
      {".\\aux\\x.txt", false},
      {".\\x\\Nul\\y.txt", false},
      {".\\CONSOLE.txt", true},
      {".\\COM10", true},
      {".\\LPT", true},
      {".\\nullable.txt", true},
      {".\\xcon", true},
      // Trailing dots and blanks, in any component; "." only leads.
      {".\\x.", false},
      {".\\x ", false},
      {".\\dir.\\x", false},
      {".\\dir \\x", false},
      {"a\\.\\b", false},
      {".", false},
      {".\\", false},
      {"dir\\", false},
      {"", false},
      // Component length in UTF-16 units.
      {".\\" + long_ascii, true},
      {".\\" + long_ascii + "a", false},
      {".\\" + long_ascii + "\\x", true},
      {".\\" + long_emoji + "a", true},
      {".\\" + long_emoji + emoji, false},
      // The stamp file and what would lie below it, through the entry key.
      {".\\meta.toml", false},
      {"meta.toml", false},
      {".\\META.TOML", false},
      {"./Meta.Toml", false},
      {".\\.\\meta.toml", false},
      {".\\\\meta.toml", false},
      {".\\META.TOML\\x", false},
      {".\\meta.toml\\sub\\x", false},
      {".\\meta.toml.bak", true},
      {".\\sub\\meta.toml", true},
      {".\\xmeta.toml", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_storable_name(c.name), c.storable) << '"' << c.name << '"';
  }
}

}  // namespace
}  // namespace portable::package
