/*
 * Checks UTF-8 validation against well-formed and ill-formed sequences, then both UTF-16
 * conversions, including how the strict and lossy forms differ on the same input.
 */
#include "text/utf.h"

#include <gtest/gtest.h>

namespace portable::text {
namespace {

struct Utf8Case {
  const char* label;
  // A std::string rather than a C string, so that a row can hold a NUL.
  std::string bytes;
  bool valid;
};

TEST(Utf8Test, ValidationFollowsTheWellFormedTable) {
  const Utf8Case cases[] = {
      {"empty", "", true},
      {"ascii", "abc", true},
      {"two bytes", "\xC3\xA9", true},
      {"three bytes", "\xE2\x82\xAC", true},
      {"four bytes", "\xF0\x9F\x98\x80", true},
      {"largest", "\xF4\x8F\xBF\xBF", true},
      {"replacement character", "\xEF\xBF\xBD", true},
      {"lone continuation", "\x80", false},
      {"overlong two bytes", "\xC0\xAF", false},
      {"overlong three bytes", "\xE0\x80\xAF", false},
      {"overlong four bytes", "\xF0\x80\x80\xAF", false},
      {"surrogate", "\xED\xA0\x80", false},
      {"above U+10FFFF", "\xF4\x90\x80\x80", false},
      {"truncated", "\xE2\x82", false},
      {"truncated at end after ascii", "a\xF0\x9F", false},
      {"invalid lead", "\xFF", false},
      {"nul is text", std::string("a\0b", 3), true},
  };
  for (const Utf8Case& c : cases) EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.label;
}

TEST(Utf16Test, StrictConversionRejectsUnpairedSurrogates) {
  EXPECT_EQ(utf16_to_utf8(u"a\u00e9\u20ac"), "a\xC3\xA9\xE2\x82\xAC");
  EXPECT_EQ(utf16_to_utf8(u"\U0001F600"), "\xF0\x9F\x98\x80");
  // The arrays have no terminator, so their lengths are passed along. They cover a high surrogate
  // before an ordinary letter, a low one alone, and a high one with nothing after it.
  const char16_t lone_high[] = {u'a', 0xD800, u'b'};
  const char16_t lone_low[] = {0xDC00};
  const char16_t high_at_end[] = {u'x', 0xD83D};
  EXPECT_FALSE(utf16_to_utf8({lone_high, 3}));
  EXPECT_FALSE(utf16_to_utf8({lone_low, 1}));
  EXPECT_FALSE(utf16_to_utf8({high_at_end, 2}));
  // The "b" must survive: only the surrogate is replaced, not the unit after it.
  EXPECT_EQ(utf16_to_utf8_lossy({lone_high, 3}),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(utf16_to_utf8_lossy({high_at_end, 2}), "x\xEF\xBF\xBD");
}

TEST(Utf16Test, RoundTripsThroughUtf8) {
  const std::u16string text = u"C:\\Users\\\u00e9l\u00e8ve\\\U0001F600.exe";
  // Dereferencing needs the strict conversion to succeed, which holds because the text's only
  // surrogates form a pair.
  EXPECT_EQ(utf8_to_utf16(*utf16_to_utf8(text)), text);
  // FF cannot begin a sequence, so it alone is replaced and "b" is kept.
  EXPECT_EQ(utf8_to_utf16("a\xFF"
                          "b"),
            u"a\uFFFDb");
}

}  // namespace
}  // namespace portable::text
