#include "launcher/command_line.h"

#include <gtest/gtest.h>

#include <random>

#include "launcher/launch_options.h"
#include "text/utf.h"

namespace portable::launcher {
namespace {

std::string show(const std::vector<std::u16string>& elements) {
  std::string out;
  for (const std::u16string& element : elements) out += "[" + text::utf16_to_utf8_lossy(element) + "]";
  return out;
}

TEST(CommandLineTest, QuotesOnlyWhatMustBeQuoted) {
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
  const std::u16string program_alphabet = u"a \t\\\u00e9";
  std::mt19937 random(20261213);
  auto pick = [&](const std::u16string& from, std::size_t max_length) {
    std::u16string text;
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
    ASSERT_EQ(show(split_command_line(line)), show(elements)) << text::utf16_to_utf8_lossy(line);
  }
}

}  // namespace
}  // namespace portable::launcher
