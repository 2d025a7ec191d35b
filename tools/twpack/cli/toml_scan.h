// What a TOML text holds that toml++ must never be given, found before it
// parses the text:
// - nesting past a limit: toml++ bounds arrays and inline tables (256
//   levels), but walks the tables of a dotted key (a.b.c = 1) or a table
//   header ([a.b.c]) by recursion without a bound, so a project file of a
//   few hundred KB of "a." exhausts its stack;
// - a character past ASCII outside quotes and comments (TOML allows none
//   there): toml++'s test of such a character for Unicode blanks reaches a
//   point it declares unreachable for most code points (undefined
//   behaviour; the sanitizers stop there). Where toml++ takes a character to
//   stand is known only once it has parsed the text, so a text is parsed
//   first in its ASCII stand-in (ascii_stand_in), where such a character is
//   a '?' that TOML allows only in quotes and comments.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace twpack {

// Where in a text: line and column from 1, the column in code points.
struct TextPlace {
  std::size_t line = 1, column = 1;
};

// Where `text` first nests deeper than `deepest` levels, or std::nullopt. A
// level is a part of a dotted key or of a table header past the first, an
// array, or an inline table, counted together (a = [{b.c = 1}] is 3 deep).
// Strings and comments hold no levels. The text need not be valid TOML: a
// text toml++ would refuse gives some place or none, and toml++ then says
// what is wrong with it.
[[nodiscard]] std::optional<TextPlace> place_deeper_than(std::string_view text, std::size_t deepest);

// `text` with each character past ASCII (a UTF-8 sequence: a byte that does
// not continue one, and those that continue it) as one '?', so that its
// lines and columns are those of `text` and toml++ sees nothing past ASCII;
// a byte-order mark at the start is kept.
[[nodiscard]] std::string ascii_stand_in(std::string_view text);

// True when the character at `place` in `text` (lines and columns as
// TextPlace counts them) is past ASCII.
[[nodiscard]] bool past_ascii_at(std::string_view text, TextPlace place);

}  // namespace twpack
