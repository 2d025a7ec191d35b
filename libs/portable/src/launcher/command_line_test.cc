/*
 * Tests the quoting and splitting of command lines from three sides: fixed arguments with their
 * quoted form, lists that must survive build_command_line followed by split_command_line, and raw
 * lines with the split expected of them. The table of raw lines serves twice: our splitter must
 * match each row, and on Windows the system's splitter must match the rows marked as agreeing.
 * Lists are mostly compared as the text show makes of them, so a failure prints readable elements.
 */
#include "launcher/command_line.h"

#include <gtest/gtest.h>

#include <random>

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#endif

#include "text/utf.h"

namespace portable::launcher {
namespace {

// The brackets keep empty elements visible: {p, empty} shows as "[p][]", not as "[p]". The
// conversion is lossy, so the inputs should stay valid UTF-16, or two different lists could show
// alike.
std::string show(const std::vector<std::u16string>& elements) {
  std::string out;
  for (const std::u16string& element : elements) out += "[" + text::utf16_to_utf8_lossy(element) + "]";
  return out;
}

TEST(CommandLineTest, QuotesOnlyWhatMustBeQuoted) {
  // Backslashes alone force no quoting, so C:\dir\file stays as it is. Before a quote they double
  // and the quote gets one more: a\"b, with one backslash, comes out with three. A backslash at
  // the end of a quoted argument doubles too, or it would escape the closing quote.
  const std::pair<const char16_t*, const char16_t*> cases[] = {
      {u"plain", u"plain"},
      {u"C:\\dir\\file", u"C:\\dir\\file"},
      {u"", u"\"\""},
      {u"a b", u"\"a b\""},
      {u"a\tb", u"\"a\tb\""},
      {u"a\"b", u"\"a\\\"b\""},
      {u"a\\\"b", u"\"a\\\\\\\"b\""},
      {u"C:\\dir with space\\", u"\"C:\\dir with space\\\\\""},
      {u"\u00e9\U0001F600", u"\u00e9\U0001F600"},
  };
  for (const auto& [argument, quoted] : cases) {
    EXPECT_EQ(quote_argument(argument), quoted) << text::utf16_to_utf8_lossy(argument);
  }
}

TEST(CommandLineTest, SplittingGivesBackTheElements) {
  // The first element is the program, so a list here needs at least one. The lone backslash in the
  // last list needs no quotes: no quote follows it, so it is read back literally.
  const std::vector<std::vector<std::u16string>> cases = {
      {u"C:\\Users\\x\\AppData\\Local\\m_1\\.\\MeadowlarkBridge.exe"},
      {u"C:\\Program Files\\app.exe", u"", u"a b", u"\t", u"a\"b", u"\"", u"\"\"", u"a\\", u"a\\\\", u"\\\\\"",
       u"C:\\dir\\", u"--update", u"--install", u"--quick_support", u"\u00e9\u4e2d\U0001F600"},
      {u"p", u"", u""},
      {u"p", u"\\"},
  };
  for (const auto& elements : cases) {
    const std::vector<std::u16string> arguments(elements.begin() + 1, elements.end());
    EXPECT_EQ(show(split_command_line(build_command_line(elements[0], arguments))), show(elements));
  }
}

// Random lists from an alphabet of the characters the rules treat apart.
TEST(CommandLineTest, RoundTripProperty) {
  const std::u16string alphabet = u"a \t\"\\\u00e9";
  // No double quote here, since a program name cannot carry one; blanks, tabs and backslashes it
  // must carry.
  const std::u16string program_alphabet = u"a \t\\\u00e9";
  // The fixed seed gives the same lists on every run, so a failing round can be repeated.
  std::mt19937 random(20261213);
  auto pick = [&](const std::u16string& from, std::size_t max_length) {
    std::u16string text;
    // Zero is among the lengths, so empty program names and empty arguments come up too.
    const std::size_t length = random() % (max_length + 1);
    for (std::size_t i = 0; i < length; ++i) text.push_back(from[random() % from.size()]);
    return text;
  };
  for (int round = 0; round < 20000; ++round) {
    std::vector<std::u16string> elements = {pick(program_alphabet, 6)};
    const std::size_t count = random() % 6;
    for (std::size_t i = 0; i < count; ++i) elements.push_back(pick(alphabet, 7));
    const std::vector<std::u16string> arguments(elements.begin() + 1, elements.end());
    const std::u16string line = build_command_line(elements[0], arguments);
    // ASSERT ends the test at the first list that fails, and the line printed is the one that was
    // split.
    ASSERT_EQ(show(split_command_line(line)), show(elements)) << text::utf16_to_utf8_lossy(line);
  }
}

struct SplitCase {
  const char16_t* line;
  const char* elements;  // each element in brackets
  // False only keeps the row away from CommandLineToArgvW; our own splitter is held to it all the
  // same.
  bool windows_agrees;   // CommandLineToArgvW gives the same elements by design
};

// clang-format off
const SplitCase kSplitCases[] = {
    {u"prog", "[prog]", true},
    {u"prog a b", "[prog][a][b]", true},
    {u"prog a  \t b\t\tc", "[prog][a][b][c]", true},
    {u"prog a  ", "[prog][a]", true},
    {u"\"C:\\Program Files\\app.exe\" a", "[C:\\Program Files\\app.exe][a]", true},
    // The system ends a program name at its first closing quote; here quotes
    // toggle all the way to the next blank outside them.
    {u"C:\\a\"b c\"d e", "[C:\\ab cd][e]", false},
    {u"\"C:\\dir\\\"x y", "[C:\\dir\\x][y]", false},             // no escapes in the program name
    {u"\"C:\\dir\\\\\" y", "[C:\\dir\\\\][y]", true},
    {u"prog\targ", "[prog][arg]", true},
    {u"prog \"a b\" c", "[prog][a b][c]", true},
    {u"prog \"\"", "[prog][]", true},                           // empty quoted argument at the end
    {u"prog \"\" x", "[prog][][x]", true},
    {u"prog a \"\"", "[prog][a][]", true},
    {u"prog a\"b\"c", "[prog][abc]", true},
    {u"prog \"a\"\"b\"", "[prog][a\"b]", false},                // doubled quote inside quotes
    {u"prog \"a\"\"b\" c", "[prog][a\"b][c]", false},
    {u"prog \"\"\"\"", "[prog][\"]", false},
    {u"prog \"a\"\"\"", "[prog][a\"]", false},
    {u"prog a\\\\\\\"b", "[prog][a\\\"b]", true},                // three backslashes, quote
    {u"prog a\\\\\"b c\"", "[prog][a\\b c]", true},               // two backslashes, quote
    {u"prog a\\\"b", "[prog][a\"b]", true},
    {u"prog \\\"a\\\"", "[prog][\"a\"]", true},
    {u"prog a\\\\b", "[prog][a\\\\b]", true},                    // not before a quote: kept
    {u"prog C:\\dir\\", "[prog][C:\\dir\\]", true},               // trailing backslash
    {u"prog \"C:\\dir\\\\\"", "[prog][C:\\dir\\]", true},
    {u"prog \"C:\\dir\\\\\" x", "[prog][C:\\dir\\][x]", true},
    {u"prog \"abc", "[prog][abc]", true},                         // ends inside quotes
    {u"prog \"", "[prog][]", true},
    {u"prog \"a b", "[prog][a b]", true},
    {u"prog a\u00a0b", "[prog][a\xC2\xA0" "b]", true},           // only space and tab separate
    {u"prog --update \"--silent-install\"", "[prog][--update][--silent-install]", true},
};
// clang-format on

TEST(SplitCommandLineTest, FollowsTheProgramNameAndArgumentRules) {
  for (const SplitCase& c : kSplitCases) {
    EXPECT_EQ(show(split_command_line(c.line)), c.elements) << text::utf16_to_utf8_lossy(c.line);
  }
}

#ifdef _WIN32
// A second oracle: the system's own splitter, where it agrees by design.
TEST(SplitCommandLineTest, AgreesWithCommandLineToArgvW) {
  for (const SplitCase& c : kSplitCases) {
    if (!c.windows_agrees) continue;
    int count = 0;
    // wchar_t is 16 bits wide on Windows, so both casts only change the type of the same UTF-16
    // units.
    wchar_t** argv = ::CommandLineToArgvW(reinterpret_cast<const wchar_t*>(c.line), &count);
    ASSERT_NE(argv, nullptr);
    std::vector<std::u16string> system;
    // The strings lie in the same allocation as the pointer array, so they are copied out before
    // the single LocalFree.
    for (int i = 0; i < count; ++i) system.emplace_back(reinterpret_cast<const char16_t*>(argv[i]));
    ::LocalFree(argv);
    EXPECT_EQ(show(system), c.elements) << text::utf16_to_utf8_lossy(c.line);
  }
}
#endif

}  // namespace
}  // namespace portable::launcher
