/*
 * Compares shown_text with exact expected output, then checks is_hidden_control on its own at the
 * edges of its ranges. The second test covers boundaries that the text rows reach only in part.
 */
#include "text/shown_text.h"

#include <gtest/gtest.h>

namespace portable::text {
namespace {

// What a line could not show raw is escaped; the rest, other scripts and a
// real U+FFFD included, stays as it is.
TEST(ShownTextTest, EscapesWhatALineCannotShowRaw) {
  // Several literals are split because a \x escape takes in every hexadecimal digit that follows:
  // "\x80b" would be read as one escape, not as a byte and a letter. The NUL row gives its length,
  // 3, since a view made from a plain literal would end at the NUL and hold only "a". The
  // ill-formed rows expect one \xNN for each byte, so a sequence cut short after two bytes gives
  // two escapes.
  const struct {
    const char* label;
    std::string_view text, shown;
  } cases[] = {
      {"plain", ".\\data\\x.txt", ".\\data\\x.txt"},
      {"empty", "", ""},
      {"other scripts", ".\\\xC3\xA9t\xC3\xA9\\\xE6\x97\xA5\xE6\x9C\xAC.txt",
       ".\\\xC3\xA9t\xC3\xA9\\\xE6\x97\xA5\xE6\x9C\xAC.txt"},
      {"a real U+FFFD",
       "a\xEF\xBF\xBD"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      {"right-to-left override", ".\\invoice\xE2\x80\xAEtxt.exe", ".\\invoice\\u202etxt.exe"},
      {"left-to-right embedding",
       "\xE2\x80\xAA"
       "a",
       "\\u202a"
       "a"},
      {"pop directional formatting", "a\xE2\x80\xAC", "a\\u202c"},
      {"left-to-right isolate",
       "\xE2\x81\xA6"
       "a",
       "\\u2066"
       "a"},
      {"pop directional isolate", "a\xE2\x81\xA9", "a\\u2069"},
      {"left-to-right mark", "\xE2\x80\x8E", "\\u200e"},
      {"right-to-left mark", "\xE2\x80\x8F", "\\u200f"},
      {"zero width joiner stays",
       "a\xE2\x80\x8D"
       "b",
       "a\xE2\x80\x8D"
       "b"},
      {"U+2065 stays", "\xE2\x81\xA5", "\xE2\x81\xA5"},
      {"U+206A stays", "\xE2\x81\xAA", "\xE2\x81\xAA"},
      {"line feed and tab", "a\nb\tc", "a\\x0ab\\x09c"},
      {"NUL", std::string_view("a\0b", 3), "a\\x00b"},
      {"escape", "\x1B[31mred", "\\x1b[31mred"},
      {"DEL", "a\x7F", "a\\x7f"},
      {"C1: next line",
       "a\xC2\x85"
       "b",
       "a\\u0085b"},
      {"C1: control sequence introducer",
       "\xC2\x9B"
       "31m",
       "\\u009b31m"},
      {"U+00A0 stays",
       "a\xC2\xA0"
       "b",
       "a\xC2\xA0"
       "b"},
      {"a lone continuation byte",
       "a\x80"
       "b",
       "a\\x80b"},
      {"a lone C1 byte",
       "\x9B"
       "31m",
       "\\x9b31m"},
      {"a sequence cut short", "a\xE2\x80", "a\\xe2\\x80"},
      {"an overlong slash", "\xC0\xAF", "\\xc0\\xaf"},
  };
  for (const auto& c : cases) EXPECT_EQ(shown_text(c.text), c.shown) << c.label;
}

TEST(ShownTextTest, HiddenControlsAreExactlyTheListedRanges) {
  // The rows join up from 0 to 0x10FFFF without a gap, each starting one past the end of the row
  // before, so a change to a range in is_hidden_control needs its neighbours here changed too.
  const struct {
    char32_t first, last;
    bool hidden;
  } ranges[] = {
      {0x00, 0x1F, true},     {0x20, 0x7E, false},       {0x7F, 0x9F, true},     {0xA0, 0x200D, false},
      {0x200E, 0x200F, true}, {0x2010, 0x2029, false},   {0x202A, 0x202E, true}, {0x202F, 0x2065, false},
      {0x2066, 0x2069, true}, {0x206A, 0x10FFFF, false},
  };
  for (const auto& range : ranges) {
    // Checking both ends of neighbouring rows pins each boundary from its two sides, for example
    // 0x2065 shown and 0x2066 hidden.
    for (const char32_t code_point : {range.first, range.last}) {
      // The cast is needed because C++20 deletes the stream operator for char32_t on narrow
      // streams.
      EXPECT_EQ(is_hidden_control(code_point), range.hidden) << std::hex << static_cast<std::uint32_t>(code_point);
    }
  }
}

}  // namespace
}  // namespace portable::text
