#include "cli/toml_depth.h"

#include <string>

namespace twpack {
namespace {

// The index of the last character of the string whose opening quote stands
// at `at` in `text`: basic ("...", with escapes) or literal ('...') on one
// line, or either kind tripled, across lines, whose closing quotes may be
// followed by up to two more of its own. A single-line string that meets a
// line end is an error toml++ stops at: it ends before the line end here.
// Past the text's end when the string is not closed.
std::size_t string_end(std::string_view text, std::size_t at) {
  const char quote = text[at];
  const std::size_t quotes = text.substr(at, 3) == std::string(3, quote) ? 3 : 1;
  const std::string closing(quotes, quote);
  for (std::size_t end = at + quotes; end < text.size(); ++end) {
    if (quote == '"' && text[end] == '\\') {
      ++end;
    } else if (quotes == 1 && text[end] == '\n') {
      return end - 1;
    } else if (text.substr(end, quotes) == closing) {
      std::size_t last = end + quotes - 1;
      while (quotes == 3 && last + 1 < text.size() && last + 1 < end + 5 && text[last + 1] == quote) ++last;
      return last;
    }
  }
  return text.size();
}

}  // namespace

std::optional<TextPlace> place_deeper_than(std::string_view text, std::size_t deepest) {
  TextPlace place;
  const auto advance = [&place](char byte) {
    if (byte == '\n') {
      ++place.line;
      place.column = 1;
    } else if ((static_cast<unsigned char>(byte) & 0xC0) != 0x80) {  // not a UTF-8 continuation byte
      ++place.column;
    }
  };
  // The open arrays ('[') and inline tables ('{') around the current
  // character; it never grows past `deepest` + 1.
  std::string open;
  bool in_key = true;  // a key (or a table header) stands here
  std::size_t key_dots = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const char c = text[at];
    if (c == '#' || c == '"' || c == '\'') {
      // A comment runs to the line end, which is handled as any other.
      std::size_t last = c == '#' ? text.find('\n', at) : string_end(text, at);
      last = c == '#' && last != std::string_view::npos ? last - 1 : last;
      if (last >= text.size()) return std::nullopt;
      while (at < last) advance(text[at++]);
    } else if (c == '\n') {
      if (open.empty()) {
        in_key = true;
        key_dots = 0;
      }
    } else if (c == '=') {
      in_key = false;
      key_dots = 0;
    } else if (c == '.' && in_key) {
      ++key_dots;
    } else if (c == '[' && !in_key) {
      open.push_back('[');
    } else if (c == '{') {
      open.push_back('{');
      in_key = true;
      key_dots = 0;
    } else if ((c == ']' || c == '}') && !open.empty() && open.back() == (c == ']' ? '[' : '{')) {
      open.pop_back();
      in_key = false;
    } else if (c == ',' && !open.empty() && open.back() == '{') {
      in_key = true;
      key_dots = 0;
    }
    if (open.size() + key_dots > deepest) return place;
    advance(text[at]);
  }
  return std::nullopt;
}

}  // namespace twpack
