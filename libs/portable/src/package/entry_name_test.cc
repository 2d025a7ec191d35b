/*
 * Checks the naming rules with tables: rows pair names with the expected answer, and a loop runs
 * them through one public function. Storability, the reserved name taken, the Windows key and the
 * conflicts within a list have a test each, and the tests share no state. Non-ASCII names are
 * spelled as UTF-8 byte escapes.
 */
#include "package/entry_name.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace portable::package {
namespace {

// Goes through is_storable_name alone, so the component rules are seen at work in different places
// of a path: "." is accepted in front of a name but refused inside "a\.\b" and as the whole name.
TEST(EntryNameTest, NamesWindowsCannotHoldAreRefused) {
  // Exactly the limit of 255 units; one more "a" is refused. The ".\" in front is a component of
  // its own and does not count, nor does a following "\x".
  const std::string long_ascii(255, 'a');
  const std::string emoji = "\xF0\x9F\x98\x80";  // two UTF-16 units
  std::string long_emoji;
  // 127 emoji are 508 bytes but 127 code points. With "a" they reach 255 units and pass, with
  // another emoji 256 and fail; counting bytes would refuse both, counting code points would
  // accept both.
  for (int i = 0; i < 127; ++i) long_emoji += emoji;  // 254 units
  const struct {
    // A std::string, since one row holds a NUL: as a C string it would end there, leaving ".\a",
    // which is storable, and the row would fail.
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
      {".\\a\x1F"
       "b.txt",
       false},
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
      // Short names NTFS may give the stamp file.
      {".\\META~1.TOM", false},
      {".\\meta~2.tom", false},
      {".\\Meta~12.Tom\\x", false},
      {".\\META~.TOM", true},
      {".\\META~1A.TOM", true},
      {".\\META~1.TOML", true},
      {".\\sub\\META~1.TOM", true},
      // The name the stamp file is written as first.
      {".\\meta.toml.partial", false},
      {".\\Meta.Toml.Partial", false},
      {".\\sub\\meta.toml.partial", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_storable_name(c.name), c.storable) << '"' << c.name << '"';
  }
}

// is_storable_name folds these answers into one bool; here the kinds are told apart. ".\" and ""
// give kNone because they have no component to judge, although neither is storable.
TEST(EntryNameTest, ReservedNameSaysWhichOfTheLaunchersNames) {
  const struct {
    const char* name;
    ReservedName reserved;
  } cases[] = {
      {".\\meta.toml", ReservedName::kStampFile},
      {"./META.TOML/x", ReservedName::kStampFile},
      {".\\.\\\\Meta.Toml", ReservedName::kStampFile},
      {".\\meta.toml.partial", ReservedName::kPartialStampFile},
      {".\\META~1.TOM", ReservedName::kStampShortName},
      {".\\meta~12.tom\\x", ReservedName::kStampShortName},
      {".\\sub\\meta.toml", ReservedName::kNone},
      {".\\meta.toml.bak", ReservedName::kNone},
      {".\\META~1.TOML", ReservedName::kNone},
      {".\\", ReservedName::kNone},
      {"", ReservedName::kNone},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(reserved_name(c.name), c.reserved) << '"' << c.name << '"';
  }
}

// Rows with `same` false guard against folding too much: the Kelvin sign, dotless i, long s and
// the Deseret pair must keep separate keys, though broader Unicode case mapping would join them
// with their partners.
TEST(EntryNameTest, WindowsKeyIsTheSystemsComparison) {
  const struct {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {".\\a.txt", ".\\A.TXT", true},
      {".\\d\\x", "./D/x", true},
      {"a.txt", ".\\.\\a.txt", true},
      {".\\d\\\\x", ".\\d\\x", true},
      {".\\\xC3\xA9t\xC3\xA9", ".\\\xC3\x89T\xC3\x89", true},  // été, ÉTÉ
      {".\\k.txt", ".\\\xE2\x84\xAA.txt", false},              // Kelvin sign
      {".\\i.txt", ".\\\xC4\xB1.txt", false},                  // dotless i
      {".\\s.txt", ".\\\xC5\xBF.txt", false},                  // long s
      {".\\\xF0\x90\x90\xA8", ".\\\xF0\x90\x90\x80", false},   // Deseret: outside the BMP
      {".\\a\\b", ".\\a.b", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(windows_name_key(c.a) == windows_name_key(c.b), c.same) << '"' << c.a << "\" and \"" << c.b << '"';
  }
  // The pairs above would still agree if keys were lower-cased or joined by another character;
  // this fixes the exact form: leading "." dropped, '/' between components, upper case.
  EXPECT_EQ(windows_name_key(".\\Data\\sub\\x.TXT"), "DATA/SUB/X.TXT");
}

TEST(EntryNameTest, ConflictsAreRepeatsCaseTwinsAndFilesUnderFiles) {
  using Kind = NameConflict::Kind;
  struct Expected {
    // Indices into the row's `names`. For kFileAndFolder `first` is the file, wherever it stands,
    // so ".\x\y.txt", ".\x" expects {1, 0}.
    std::size_t first, second;
    Kind kind;
  };
  const struct {
    const char* label;
    std::vector<std::string_view> names;
    std::vector<Expected> conflicts;
  } cases[] = {
      {"none", {".\\App.exe", ".\\data\\a.txt", ".\\data\\b.txt", ".\\data2\\a.txt"}, {}},
      {"empty list", {}, {}},
      {"repeat", {".\\a.txt", ".\\b.txt", ".\\a.txt"}, {{0, 2, Kind::kSameName}}},
      {"case twins", {".\\a.txt", ".\\A.txt"}, {{0, 1, Kind::kSameName}}},
      {"case twins in a folder", {".\\d\\x", ".\\D\\x"}, {{0, 1, Kind::kSameName}}},
      {"three alike", {"a", "A", ".\\a"}, {{0, 1, Kind::kSameName}, {0, 2, Kind::kSameName}}},
      {"kelvin sign beside k", {".\\k", ".\\\xE2\x84\xAA"}, {}},
      {"file, then a name below it", {".\\x", ".\\x\\y.txt"}, {{0, 1, Kind::kFileAndFolder}}},
      {"name below, then the file", {".\\x\\y.txt", ".\\x"}, {{1, 0, Kind::kFileAndFolder}}},
      {"file deeper up, other case", {".\\a\\B", ".\\A\\b\\c\\d"}, {{0, 1, Kind::kFileAndFolder}}},
      {"prefix of a component is no folder", {".\\x", ".\\xy\\z"}, {}},
  };
  for (const auto& c : cases) {
    const std::vector<NameConflict> found = find_name_conflicts(c.names);
    // Must be ASSERT: the loop below indexes both vectors up to found.size() and would read past
    // the end if fewer conflicts were expected. A mismatch leaves the whole test, so later rows do
    // not run.
    ASSERT_EQ(found.size(), c.conflicts.size()) << c.label;
    // Compared by position, so the order is tested too: "three alike" needs {0, 1} before {0, 2},
    // both pointing to the first name and not to the nearest one.
    for (std::size_t i = 0; i < found.size(); ++i) {
      EXPECT_EQ(found[i].first, c.conflicts[i].first) << c.label << ", conflict " << i;
      EXPECT_EQ(found[i].second, c.conflicts[i].second) << c.label << ", conflict " << i;
      EXPECT_EQ(found[i].kind, c.conflicts[i].kind) << c.label << ", conflict " << i;
    }
  }
}

}  // namespace
}  // namespace portable::package
