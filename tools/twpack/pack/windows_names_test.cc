/*
 * Runs check_windows_names over a table of small file lists and compares the whole failure line
 * with the expected text. Because the comparison is exact, the cases also fix the order of the
 * problems, the separators and the escaping, so a change of wording in the checker must be made
 * here too.
 */
#include "pack/windows_names.h"

#include <gtest/gtest.h>

namespace twpack {
namespace {

using Paths = std::vector<std::filesystem::path>;

// Some cases show what must be accepted: `Data2` beside `data`, the launcher's file name below the
// first component, and the Kelvin sign beside k, which a full Unicode case folding would take for
// one letter.
TEST(WindowsNamesTest, NamesOneLineWithEveryEntryWindowsCannotHold) {
  // Non-ASCII names are spelled as UTF-8 bytes. In the mixed case meta.toml stands fourth in the
  // input yet first in the message, because reserved names precede the list of other problems.
  const struct {
    const char* label;
    Paths files;
    // The complete expected message; empty means the check must succeed.
    std::string problems;
  } cases[] = {
      {"ordinary tree", {"App.exe", "data/a.txt", "data/sub/b.txt", "Data2/a.txt"}, ""},
      {"nothing", {}, ""},
      {"case twins",
       {"README.md", "Readme.md", "x.txt"},
       "names Windows cannot hold: .\\README.md and .\\Readme.md (same name to Windows)"},
      {"case twins in folder names",
       {"Data/a.txt", "data/A.TXT"},
       "names Windows cannot hold: .\\Data\\a.txt and .\\data\\A.TXT (same name to Windows)"},
      {"file and folder", {"data", "Data/x.txt"}, "names Windows cannot hold: .\\data (a file and a folder)"},
      {"file under many names",
       {"data/a", "data", "data/b"},
       "names Windows cannot hold: .\\data (a file and a folder)"},
      {"repeated file", {"a.txt", "a.txt"}, "names Windows cannot hold: .\\a.txt and .\\a.txt (same name to Windows)"},
      {"Kelvin sign and k are two names to Windows", {"k.txt", "\xE2\x84\xAA.txt", "\xC4\xB1", "I"}, ""},
      {"accented case twins",
       {"\xC3\xA9t\xC3\xA9", "\xC3\x89T\xC3\x89"},
       "names Windows cannot hold: .\\\xC3\xA9t\xC3\xA9 and .\\\xC3\x89T\xC3\x89 (same name to Windows)"},
      {"short name of the stamp file",
       {"META~1.TOM"},
       "`META~1.TOM` is a short name Windows may give the launcher's own file meta.toml; rename it in the folder"},
      {"backslash", {"dir/a\\b.txt"}, "names Windows cannot hold: dir/a\\b.txt (backslash in a file name)"},
      {"device, trailing dot, stamp file",
       {"CON", "ok.txt", "dir./x", "meta.toml", "sub/nul.txt"},
       "`meta.toml` is the launcher's own file name; rename it in the folder; "
       "names Windows cannot hold: .\\CON, .\\dir.\\x, .\\sub\\nul.txt"},
      {"stamp file", {"App.exe", "meta.toml"}, "`meta.toml` is the launcher's own file name; rename it in the folder"},
      {"stamp file in another case, as a folder",
       {"Meta.Toml/a.txt", "Meta.Toml/b.txt"},
       "`Meta.Toml` is the launcher's own file name; rename it in the folder"},
      {"stamp file deeper down is the application's", {"sub/meta.toml", "meta.toml.bak"}, ""},
      {"the stamp file's first name",
       {"meta.toml.partial"},
       "`meta.toml.partial` is the name the launcher first writes its own file meta.toml under; rename it in the "
       "folder"},
      {"stamp file and its short name",
       {"meta.toml", "META~2.TOM"},
       "`meta.toml` is the launcher's own file name; rename it in the folder; `META~2.TOM` is a short name Windows "
       "may give the launcher's own file meta.toml; rename it in the folder"},
      {"control character stays one line", {"line\nfeed.txt"}, "names Windows cannot hold: .\\line\\x0afeed.txt"},
      {"reserved characters",
       {"a?b", "c*d", "e<f>", "g|h", "i\"j"},
       "names Windows cannot hold: .\\a?b, .\\c*d, .\\e<f>, .\\g|h, .\\i\"j"},
      {"long component", {std::string(256, 'a')}, "names Windows cannot hold: .\\" + std::string(256, 'a')},
  };
  for (const auto& c : cases) {
    // A fresh call for each row, so no case depends on the ones before it.
    const Status checked = check_windows_names(c.files);
    // Success is turned into an empty string, which lets one comparison serve both outcomes; the
    // label tells which row failed.
    EXPECT_EQ(checked ? std::string() : checked.failure().text(), c.problems) << c.label;
  }
}

}  // namespace
}  // namespace twpack
