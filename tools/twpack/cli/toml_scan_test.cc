#include "cli/toml_scan.h"

#include <gtest/gtest.h>

#include <span>
#include <string>

namespace twpack {
namespace {

std::string repeated(std::string_view part, std::size_t times) {
  std::string text;
  for (std::size_t i = 0; i < times; ++i) text += part;
  return text;
}

struct Case {
  const char* label;
  std::string text;
  std::optional<TextPlace> place;  // of a fault of `kind`; none for none
};

void expect_places(std::span<const Case> cases, std::size_t deepest) {
  for (const Case& c : cases) {
    const auto place = place_deeper_than(c.text, deepest);
    ASSERT_EQ(place.has_value(), c.place.has_value()) << c.label;
    if (!place) continue;
    EXPECT_EQ(place->line, c.place->line) << c.label;
    EXPECT_EQ(place->column, c.place->column) << c.label;
  }
}

// Each way TOML nests counts, together; what strings and comments hold does
// not; the place is the character past the limit, its column in code points.
TEST(TomlScanTest, FindsWhereTheTextNestsTooDeep) {
  const Case cases[] = {
      {"flat keys", "folder = \"app\"\nexe = 'App.exe'\nquality = 11\n", std::nullopt},
      {"three dots", "a.b.c.d = 1\n", std::nullopt},
      {"four dots", "a.b.c.d.e = 1\n", TextPlace{1, 8}},
      {"spaces around the dots", "a . b . c . d . e = 1\n", TextPlace{1, 15}},
      {"a table header", "x = 1\n[a.b.c.d.e]\n", TextPlace{2, 9}},
      {"an array of tables", "[[a.b.c.d.e]]\n", TextPlace{1, 10}},
      {"arrays", "a = [[[[1]]]]\n", TextPlace{1, 8}},
      {"arrays closed again", "a = [[[1]], [[2]]]\nb = [[[3]]]\n", std::nullopt},
      {"an array across lines", "a = [\n  [\n    [\n      [1]]]]\n", TextPlace{4, 7}},
      {"inline tables and a dotted key", "a = [{b.c.d = 1}]\n", TextPlace{1, 10}},
      {"dots in a value", "version = 1.5\nx = [1.5, 2.5, 3.5, 4.5, 5.5]\n", std::nullopt},
      {"dots and brackets in strings", "a = \"x.y.z.w.v[[[[\"\nb = 'x.y.z.w.v'\n\"k.l.m.n.o\" = 1\n", std::nullopt},
      {"an escaped quote", "a = \"\\\"[[[[\"\n", std::nullopt},
      {"a string across lines", "a = \"\"\"\n[[[[\n\"\"\"\"\"\nb.c.d.e.f = 1\n", TextPlace{4, 8}},
      {"a literal string across lines", "a = '''[[[[\n'''\n", std::nullopt},
      {"a comment", "a = 1 # [[[[ a.b.c.d.e\n", std::nullopt},
      {"a comment at the end", "a = 1 # [[[[", std::nullopt},
      {"a string cut at the line end", "a = \"x\n[b.c.d.e.f]\n", TextPlace{2, 9}},
      {"code points before", "\"\xC3\xA9\xC3\xA9\".a.b.c.d = 1\n", TextPlace{1, 11}},
  };
  expect_places(cases, 3);
}

// A text of a million levels is measured without recursion and stops at the
// first place past the limit.
TEST(TomlScanTest, MeasuresAMillionLevels) {
  const std::string dotted = repeated("a.", 1'000'000) + "a = 1\n";
  const auto place = place_deeper_than(dotted, 64);
  ASSERT_TRUE(place);
  EXPECT_EQ(place->column, 130u);
  EXPECT_FALSE(place_deeper_than(dotted, 1'000'000));
  EXPECT_TRUE(place_deeper_than("a = " + repeated("[", 1'000'000), 64));
}

// The stand-in keeps lines and columns and holds nothing past ASCII: each
// UTF-8 sequence (and each stray byte) one '?', a byte-order mark at the
// start kept; past_ascii_at finds a character by the same places.
TEST(TomlScanTest, StandsInForEachCharacterPastAscii) {
  const struct {
    const char* label;
    std::string text, ascii;
  } cases[] = {
      {"ASCII", "a = \"b\" # c\n", "a = \"b\" # c\n"},
      {"two and three bytes", "a = \"\xC3\xA9\xE2\x80\x83\"\n\xC3\xA9", "a = \"??\"\n?"},
      {"a byte-order mark at the start",
       "\xEF\xBB\xBF"
       "a = 1",
       "\xEF\xBB\xBF"
       "a = 1"},
      {"stray bytes", "\xFF\xFE a", "?? a"},
  };
  for (const auto& c : cases) EXPECT_EQ(ascii_stand_in(c.text), c.ascii) << c.label;
  const std::string text = "a = 1\nb = \"\xC3\xA9\" \xE2\x80\x83\n";
  EXPECT_FALSE(past_ascii_at(text, {2, 5}));
  EXPECT_TRUE(past_ascii_at(text, {2, 6}));
  EXPECT_FALSE(past_ascii_at(text, {2, 7}));
  EXPECT_TRUE(past_ascii_at(text, {2, 9}));
  EXPECT_FALSE(past_ascii_at(text, {3, 1}));
}

}  // namespace
}  // namespace twpack
