// How deep a TOML text nests, found before toml++ parses it: toml++ bounds
// arrays and inline tables (256 levels), but walks the tables of a dotted key
// (a.b.c = 1) or a table header ([a.b.c]) by recursion without a bound, so a
// project file of a few hundred KB of "a." exhausts its stack.
#pragma once

#include <cstddef>
#include <optional>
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

}  // namespace twpack
