#include "package/entry_name.h"

#include <array>
#include <unordered_map>

#include "package/package.h"
#include "text/unicode.h"
#include "text/utf.h"

namespace portable::package {
namespace {

constexpr std::size_t kMaxComponentUnits = 255;

bool is_separator(char c) { return c == '\\' || c == '/'; }

// The parameter must be unsigned: where char is signed, the bytes of non-ASCII letters would be
// negative, fall below 0x20 and be refused.
bool is_reserved_character(unsigned char c) {
  return c < 0x20 || c == '<' || c == '>' || c == ':' || c == '"' || c == '|' || c == '?' || c == '*';
}

// UTF-16 units of well-formed UTF-8: one per sequence, two for the
// four-byte ones.
std::size_t utf16_length(std::string_view utf8) {
  std::size_t units = 0;
  for (const char c : utf8) {
    const auto byte = static_cast<unsigned char>(c);
    // Continuation bytes (10xxxxxx) add nothing: C3 A9 counts 1, while F0 9F 98 80 counts 1 here
    // and 1 more on the next line.
    if ((byte & 0xC0) != 0x80) ++units;
    if (byte >= 0xF0) ++units;
  }
  return units;
}

// Windows opens the device whatever follows the first dot, and with blanks
// before that dot.
bool is_device_name(std::string_view component) {
  std::string_view base = component.substr(0, component.find('.'));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  constexpr std::array<std::string_view, 6> kPlain = {"con", "prn", "aux", "nul", "conin$", "conout$"};
  for (const std::string_view device : kPlain) {
    if (text::equals_ignoring_ascii_case(base, device)) return true;
  }
  if (base.size() < 4) return false;
  const std::string_view family = base.substr(0, 3);
  if (!text::equals_ignoring_ascii_case(family, "com") && !text::equals_ignoring_ascii_case(family, "lpt"))
    return false;
  const std::string_view number = base.substr(3);
  if (number.size() == 1 && number[0] >= '0' && number[0] <= '9') return true;
  return number == "\xC2\xB9" || number == "\xC2\xB2" || number == "\xC2\xB3";  // superscript 1, 2, 3
}

// A short name NTFS may give "meta.toml" when a folder keeps 8.3 names:
// "META~" and a number, then ".TOM", any case.
bool is_stamp_short_name(std::string_view component) {
  constexpr std::string_view kStem = "meta~";
  constexpr std::string_view kExtension = ".tom";
  if (component.size() <= kStem.size() + kExtension.size()) return false;
  if (!text::equals_ignoring_ascii_case(component.substr(0, kStem.size()), kStem)) return false;
  if (!text::equals_ignoring_ascii_case(component.substr(component.size() - kExtension.size()), kExtension))
    return false;
  const std::string_view number = component.substr(kStem.size(), component.size() - kStem.size() - kExtension.size());
  for (const char c : number) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

ReservedName reserved_component(std::string_view component) {
  const std::string key = entry_key(component);
  if (key == kStampFileName) return ReservedName::kStampFile;
  if (key == kPartialStampFileName) return ReservedName::kPartialStampFile;
  if (is_stamp_short_name(component)) return ReservedName::kStampShortName;
  return ReservedName::kNone;
}

}  // namespace

// The first component that is neither empty nor "." settles the answer, so "sub\meta.toml" is
// judged by "sub" and gives kNone.
ReservedName reserved_name(std::string_view name) {
  for (std::size_t start = 0; start <= name.size();) {
    std::size_t end = start;
    while (end < name.size() && !is_separator(name[end])) ++end;
    const std::string_view component = name.substr(start, end - start);
    if (!component.empty() && component != ".") return reserved_component(component);
    start = end + 1;
  }
  return ReservedName::kNone;
}

std::string_view component_refusal(std::string_view component) noexcept {
  if (component.empty()) return "names no file";
  for (const char c : component) {
    if (static_cast<unsigned char>(c) < 0x20) return "holds a control character";
  }
  for (const char c : component) {
    if (is_reserved_character(static_cast<unsigned char>(c))) {
      return "holds a character Windows refuses in names (<>:\"|?*)";
    }
  }
  if (component.back() == '.' || component.back() == ' ') return "ends in a dot or a blank, which Windows drops";
  if (utf16_length(component) > kMaxComponentUnits) return "has a part longer than the 255 characters Windows allows";
  if (is_device_name(component)) return "is a device name Windows reserves";
  return {};
}

bool is_storable_component(std::string_view component) noexcept {
  if (component.empty()) return false;
  for (const char c : component) {
    if (is_reserved_character(static_cast<unsigned char>(c))) return false;
  }
  // Also turns away "." and "..", so a "." that is_storable_name does not pass over fails here.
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
    // The last component is checked even when it is empty or ".", so "dir\" and "." are refused,
    // and first_component is set whenever the loop ends without a refusal.
    const bool last = end == name.size();
    // Passed over: the ".\" that stored names begin with, and a doubled
    // separator, which the system reads as one.
    const bool passed_over = !last && ((leading && component == ".") || component.empty());
    if (!passed_over) {
      if (!is_storable_component(component)) return false;
      if (leading) first_component = component;
      leading = false;
    }
    if (last) break;
    start = end + 1;
  }
  return reserved_component(first_component) == ReservedName::kNone;
}

std::string windows_name_key(std::string_view name) {
  std::string key;
  key.reserve(name.size());
  std::size_t start = 0;
  bool leading = true;
  while (start <= name.size()) {
    std::size_t end = start;
    while (end < name.size() && !is_separator(name[end])) ++end;
    const std::string_view component = name.substr(start, end - start);
    const bool skipped = component.empty() || (leading && component == ".");
    if (!skipped) {
      // The slash goes before every kept component but the first, so skipped ones leave no trace:
      // ".\d\\x" becomes "D/X".
      if (!leading) key.push_back('/');
      leading = false;
      for (std::size_t position = 0; position < component.size();) {
        text::append_utf8(key, text::system_upper(text::decode_utf8(component, position)));
      }
    }
    start = end + 1;
  }
  return key;
}

// The first pass files every key and the folders above it; the second looks up whole keys among
// those folders. They cannot be merged, as a file may come after a name below it: "x\y.txt", "x"
// yields {1, 0}.
std::vector<NameConflict> find_name_conflicts(std::span<const std::string_view> names) {
  std::vector<std::string> keys;
  keys.reserve(names.size());
  for (const std::string_view name : names) keys.push_back(windows_name_key(name));
  // Views into `keys`, which no longer grows.
  std::unordered_map<std::string_view, std::size_t> first_with_key;
  std::unordered_map<std::string_view, std::size_t> first_below_folder;
  first_with_key.reserve(names.size());
  std::vector<NameConflict> conflicts;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string_view key = keys[i];
    // emplace leaves an existing entry alone, so for "a", "A", "a" both later names report index
    // 0.
    const auto [first, inserted] = first_with_key.emplace(key, i);
    if (!inserted) conflicts.push_back({first->second, i, NameConflict::Kind::kSameName});
    // Takes proper prefixes only: "A/B/C" files "A" and "A/B" but not itself, so a name does not
    // clash with its own key.
    for (std::size_t slash = key.find('/'); slash != std::string_view::npos; slash = key.find('/', slash + 1)) {
      first_below_folder.emplace(key.substr(0, slash), i);
    }
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (const auto folder = first_below_folder.find(keys[i]); folder != first_below_folder.end()) {
      conflicts.push_back({i, folder->second, NameConflict::Kind::kFileAndFolder});
    }
  }
  return conflicts;
}

}  // namespace portable::package
