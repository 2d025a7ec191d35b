/*
 * Checks the block build_environment_block makes from inherited entries and overrides: overridden
 * names replaced, entries sorted, each closed by a NUL and the whole by one more. Both tests run
 * once per available comparison, and entries_of turns a block back into a list that can be
 * compared.
 */
#include "launcher/environment_block.h"

#include <gtest/gtest.h>

#include "text/utf.h"

namespace portable::launcher {
namespace {

// Ordinal after upper-casing ASCII letters: the system's order for the names
// below, so the block's logic is tested natively too.
int compare_ascii_ignoring_case(std::u16string_view a, std::u16string_view b) noexcept {
  // Folding has to go to upper case: '_' (0x5F) lies between 'B' (0x42) and 'b' (0x62), so
  // lower-casing would put A_B before AB.
  const auto upper = [](char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; };
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (upper(a[i]) != upper(b[i])) return upper(a[i]) < upper(b[i]) ? -1 : 1;
  }
  // When one name is the start of the other, the shorter sorts first.
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// The comparisons under test: the test's own everywhere, and the system's
// where there is one.
std::vector<NameComparison> comparisons() {
#ifdef _WIN32
  return {compare_ascii_ignoring_case, compare_names_as_system};
#else
  return {compare_ascii_ignoring_case};
#endif
}

// Cuts at NULs until an entry would be empty. It suits blocks with at least one entry: for two
// bare NULs start stays 0 and the last check would compare 1 with 2.
std::vector<std::string> entries_of(const std::u16string& block) {
  std::vector<std::string> entries;
  std::size_t start = 0;
  while (start < block.size() && block[start] != u'\0') {
    const std::size_t end = block.find(u'\0', start);
    entries.push_back(text::utf16_to_utf8_lossy(std::u16string_view(block).substr(start, end - start)));
    start = end + 1;
  }
  EXPECT_EQ(start + 1, block.size()) << "the block ends with one more NUL";
  return entries;
}

TEST(EnvironmentBlockTest, OverridesReplaceWithoutCaseAndTheBlockIsSorted) {
  // The second entry's name is "=C:", so its leading '=' must not be taken for the end of the
  // name.
  const std::vector<std::u16string> inherited = {u"Path=C:\\Windows",        u"=C:=C:\\work", u"hollymere_mode=old",
                                                 u"SET_FOREGROUND_WINDOW=7", u"A_B=1",        u"AB=2"};
  for (const NameComparison compare : comparisons()) {
    const std::u16string block = build_environment_block(
        inherited, {{u"TARNWICK_APPNAME", u"Support.exe"}, {u"HOLLYMERE_MODE", u"admin"}}, compare);
    // Sorted by upper-cased name: "=" < "A" < "AB" < "A_B" ('B' before '_').
    EXPECT_EQ(entries_of(block),
              (std::vector<std::string>{"=C:=C:\\work", "AB=2", "A_B=1", "HOLLYMERE_MODE=admin", "Path=C:\\Windows",
                                        "SET_FOREGROUND_WINDOW=7", "TARNWICK_APPNAME=Support.exe"}));
  }
}

TEST(EnvironmentBlockTest, EmptyValuesAndAnEmptyEnvironment) {
  for (const NameComparison compare : comparisons()) {
    EXPECT_EQ(entries_of(build_environment_block({}, {{u"TARNWICK_APPNAME", u""}}, compare)),
              (std::vector<std::string>{"TARNWICK_APPNAME="}));
    // Compared raw, since an empty environment still takes two NULs.
    EXPECT_EQ(build_environment_block({}, {}, compare), std::u16string(2, u'\0'));
  }
}

}  // namespace
}  // namespace portable::launcher
