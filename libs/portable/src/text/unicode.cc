#include "text/unicode.h"

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "text/utf.h"

namespace portable::text {
namespace {

// A run of a case mapping: the code points first, first + stride, ...,
// last map to themselves plus delta. A table's runs are ordered and
// disjoint.
struct CaseRun {
  char32_t first;
  char32_t last;
  std::int32_t delta;
  // A stride of 2 suits stretches where capital and small letters alternate. It must not be 0,
  // because map_case divides by it.
  std::uint32_t stride;
};

// Only the first `length` entries of `lower` count. The table has to be sorted by code_point for
// the search in to_lower.
struct SpecialMapping {
  char32_t code_point;
  std::uint8_t length;
  char32_t lower[3];
};

// Both ends are included. in_ranges relies on a table's ranges being ordered and disjoint.
struct CodePointRange {
  char32_t first;
  char32_t last;
};

#include "text/unicode_tables.inc"

bool in_ranges(std::span<const CodePointRange> ranges, char32_t code_point) {
  // This finds the first range that starts after code_point, so only the range just before it can
  // hold the value.
  const auto after = std::upper_bound(ranges.begin(), ranges.end(), code_point,
                                      [](char32_t value, const CodePointRange& range) { return value < range.first; });
  return after != ranges.begin() && code_point <= std::prev(after)->last;
}

// `code_point` mapped by `runs`; itself when no run holds it.
char32_t map_case(std::span<const CaseRun> runs, char32_t code_point) {
  const auto after = std::upper_bound(runs.begin(), runs.end(), code_point,
                                      [](char32_t value, const CaseRun& run) { return value < run.first; });
  if (after == runs.begin()) return code_point;
  const CaseRun& run = *std::prev(after);
  // A value inside the bounds but off the stride is not part of the run: with first 0x100 and
  // stride 2, 0x101 leaves a remainder of 1 and comes back unchanged.
  if (code_point > run.last || (code_point - run.first) % run.stride != 0) return code_point;
  // The sum is signed because delta may be negative.
  return static_cast<char32_t>(static_cast<std::int64_t>(code_point) + run.delta);
}

bool is_cased(char32_t code_point) { return in_ranges(kCased, code_point); }
bool is_case_ignorable(char32_t code_point) { return in_ranges(kCaseIgnorable, code_point); }

constexpr char32_t kCapitalSigma = 0x3A3;
constexpr char32_t kSmallSigma = 0x3C3;
constexpr char32_t kFinalSigma = 0x3C2;

// Final_Sigma: a cased letter, then any case-ignorable characters, come
// before `index`; no case-ignorable characters followed by a cased letter
// come after it.
bool is_final_sigma(const std::vector<char32_t>& code_points, std::size_t index) {
  bool cased_before = false;
  // The test reads i before lowering it, so index 0 gives no iterations instead of wrapping
  // around.
  for (std::size_t i = index; i-- > 0;) {
    // The ignorable test comes first, so a character that is both ignorable and cased is skipped
    // here and in the loop below.
    if (is_case_ignorable(code_points[i])) continue;
    cased_before = is_cased(code_points[i]);
    break;
  }
  if (!cased_before) return false;
  for (std::size_t i = index + 1; i < code_points.size(); ++i) {
    if (is_case_ignorable(code_points[i])) continue;
    return !is_cased(code_points[i]);
  }
  return true;
}

}  // namespace

std::string_view unicode_version() noexcept { return kUnicodeVersion; }

bool is_alphabetic(char32_t code_point) noexcept { return in_ranges(kAlphabetic, code_point); }
bool is_numeric(char32_t code_point) noexcept { return in_ranges(kNumeric, code_point); }
bool is_white_space(char32_t code_point) noexcept { return in_ranges(kWhiteSpace, code_point); }

std::string to_lower(std::string_view utf8) {
  std::vector<char32_t> code_points;
  // Each decode consumes at least one byte, so the byte count is enough room.
  code_points.reserve(utf8.size());
  for (std::size_t position = 0; position < utf8.size();) {
    code_points.push_back(decode_utf8(utf8, position));
  }
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < code_points.size(); ++i) {
    const char32_t code_point = code_points[i];
    if (code_point == kCapitalSigma) {
      append_utf8(out, is_final_sigma(code_points, i) ? kFinalSigma : kSmallSigma);
      continue;
    }
    const auto special =
        std::lower_bound(std::begin(kSpecialLowercase), std::end(kSpecialLowercase), code_point,
                         [](const SpecialMapping& mapping, char32_t value) { return mapping.code_point < value; });
    if (special != std::end(kSpecialLowercase) && special->code_point == code_point) {
      for (std::size_t k = 0; k < special->length; ++k) append_utf8(out, special->lower[k]);
      continue;
    }
    append_utf8(out, map_case(kSimpleLowercase, code_point));
  }
  return out;
}

char32_t system_upper(char32_t code_point) noexcept { return map_case(kSimpleUppercase, code_point); }

bool equals_ignoring_ascii_case(std::string_view text, std::string_view lower) noexcept {
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

bool same_name_ignoring_case(std::u16string_view a, std::u16string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Equal units skip the table search. Each unit is looked up alone, so the halves of a
    // surrogate pair are not joined.
    if (a[i] != b[i] && system_upper(a[i]) != system_upper(b[i])) return false;
  }
  return true;
}

std::string_view trim_white_space(std::string_view utf8) noexcept {
  std::size_t begin = 0;
  while (begin < utf8.size()) {
    // Decoding advances a copy, so `begin` moves only once the character is known to be white
    // space.
    std::size_t next = begin;
    if (!is_white_space(decode_utf8(utf8, next))) break;
    begin = next;
  }
  std::size_t end = utf8.size();
  while (end > begin) {
    // Step back to the lead byte of the last code point.
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(utf8[start]) & 0xC0) == 0x80) --start;
    std::size_t next = start;
    // For "x y" followed by C2 A0, `end` is 5 and `start` steps back to 3; the decode gives U+00A0
    // and stops at 5, so `end` becomes 3. A decode that stops short of `end` ends the trimming.
    if (!is_white_space(decode_utf8(utf8, next)) || next != end) break;
    end = start;
  }
  return utf8.substr(begin, end - begin);
}

}  // namespace portable::text
