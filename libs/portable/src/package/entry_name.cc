#include "package/entry_name.h"

#include <array>

#include "package/package.h"

namespace portable::package {
namespace {

constexpr std::size_t kMaxComponentUnits = 255;

bool is_separator(char c) { return c == '\\' || c == '/'; }

bool is_reserved_character(unsigned char c) {
  return c < 0x20 || c == '<' || c == '>' || c == ':' || c == '"' || c == '|' || c == '?' || c == '*';
}

// UTF-16 units of well-formed UTF-8: one per sequence, two for the
// four-byte ones.
std::size_t utf16_length(std::string_view utf8) {
  std::size_t units = 0;
  for (const char c : utf8) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte & 0xC0) != 0x80) ++units;
    if (byte >= 0xF0) ++units;
  }
  return units;
}

bool equals_ignoring_ascii_case(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

// Windows opens the device whatever follows the first dot, and with blanks
// before that dot.
bool is_device_name(std::string_view component) {
  std::string_view base = component.substr(0, component.find('.'));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  constexpr std::array<std::string_view, 6> kPlain = {"con", "prn", "aux", "nul", "conin$", "conout$"};
  for (const std::string_view device : kPlain) {
    if (equals_ignoring_ascii_case(base, device)) return true;
  }
  if (base.size() < 4) return false;
  const std::string_view family = base.substr(0, 3);
  if (!equals_ignoring_ascii_case(family, "com") && !equals_ignoring_ascii_case(family, "lpt")) return false;
  const std::string_view number = base.substr(3);
  if (number.size() == 1 && number[0] >= '0' && number[0] <= '9') return true;
  return number == "\xC2\xB9" || number == "\xC2\xB2" || number == "\xC2\xB3";  // superscript 1, 2, 3
}

}  // namespace

bool is_storable_component(std::string_view component) noexcept {
  if (component.empty()) return false;
  for (const char c : component) {
    if (is_reserved_character(static_cast<unsigned char>(c))) return false;
  }
  if (component.back() == '.' || component.back() == ' ') return false;
  if (utf16_length(component) > kMaxComponentUnits) return false;
  return !is_device_name(component);
}

bool is_storable_name(std::string_view name) {
  std::size_t start = 0;
  bool leading = true;
  std::string_view first_component;
  while (true) {
    std::size_t end = start;
    while (end < name.size() && !is_separator(name[end])) ++end;
    const std::string_view component = name.substr(start, end - start);
    const bool last = end == name.size();
    if (leading && component == "." && !last) {
      // The ".\" that stored names begin with.
    } else if (component.empty() && !last) {
      // A doubled separator: the system reads it as one.
    } else {
      if (!is_storable_component(component)) return false;
      if (leading) first_component = component;
      leading = false;
    }
    if (last) break;
    start = end + 1;
  }
  return entry_key(first_component) != kStampFileName;
}

}  // namespace portable::package
