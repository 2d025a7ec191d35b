#include "cli/toml_scan.h"

#include <string>

namespace twpack {
namespace {

// The index of the last character of the string whose opening quote stands
// at `at` in `text`: basic ("...", with escapes) or literal ('...') on one
// line, or, in a value (`in_value`), either kind tripled, across lines, whose
// closing quotes may be followed by up to two more of its own. (A key is
// never tripled: there """ is an empty key and a quote.) A single-line string that meets a
// line end is an error toml++ stops at: it ends before the line end here.
// Past the text's end when the string is not closed.
std::size_t string_end(std::string_view text, std::size_t at, bool in_value) {
  const char quote = text[at];
  const std::size_t quotes = in_value && text.substr(at, 3) == std::string(3, quote) ? 3 : 1;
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

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool continues_sequence(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

}  // namespace

std::optional<TextPlace> place_deeper_than(std::string_view text, std::size_t deepest) {
  TextPlace place;
  const auto advance = [&place](char byte) {
    if (byte == '\n') {
      ++place.line;
      place.column = 1;
    } else if (!continues_sequence(byte)) {
      ++place.column;
    }
  };
  // The open arrays ('[') and inline tables ('{') around the current
  // character; it never grows past `deepest` + 1.
  std::string open;
  bool in_key = true;  // a key (or a table header) stands here
  std::size_t key_dots = 0;
  for (std::size_t at = text.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0; at < text.size(); ++at) {
    const char c = text[at];
    if (c == '#' || c == '"' || c == '\'') {
      // A comment runs to the line end, which is handled as any other.
      std::size_t last = c == '#' ? text.find('\n', at) : string_end(text, at, !in_key);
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

std::string ascii_stand_in(std::string_view text) {
  std::string ascii;
  ascii.reserve(text.size());
  std::size_t at = 0;
  if (text.starts_with(kByteOrderMark)) {
    ascii += kByteOrderMark;
    at = kByteOrderMark.size();
  }
  for (; at < text.size(); ++at) {
    const char c = text[at];
    if (static_cast<unsigned char>(c) < 0x80) {
      ascii += c;
    } else if (!continues_sequence(c) || ascii.empty() || ascii.back() != '?') {
      ascii += '?';
    }
  }
  return ascii;
}

bool past_ascii_at(std::string_view text, TextPlace place) {
  TextPlace here;
  for (const char c : text) {
    if (here.line == place.line && here.column == place.column && !continues_sequence(c)) {
      return static_cast<unsigned char>(c) >= 0x80;
    }
    if (c == '\n') {
      ++here.line;
      here.column = 1;
    } else if (!continues_sequence(c)) {
      ++here.column;
    }
  }
  return false;
}

}  // namespace twpack
