/*
 * Converts between encodings by way of single code points: decode_utf8 reads one, append_utf8
 * writes one, and the other functions loop over these. Ill-formed UTF-8 is reported as U+FFFD in
 * the ordinary return value, so a caller that must tell it from a real U+FFFD has to look at the
 * bytes consumed. decode_utf8 moves forward by at least one byte on every path, which is what ends
 * the loops that call it.
 */
#include "text/utf.h"

namespace portable::text {
namespace {

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

bool is_high_surrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Converts UTF-16 to UTF-8; returns false at the first unpaired surrogate
// unless `lossy`, which writes U+FFFD for it instead.
bool convert_utf16(std::u16string_view utf16, bool lossy, std::string& out) {
  // This is a lower bound, since each unit yields at least one byte; text outside ASCII may still
  // grow the string.
  out.reserve(utf16.size());
  for (std::size_t i = 0; i < utf16.size(); ++i) {
    char16_t unit = utf16[i];
    char32_t code_point = unit;
    // The index is checked before the next unit is read, so a high surrogate at the end counts as
    // unpaired.
    if (is_high_surrogate(unit) && i + 1 < utf16.size() && is_low_surrogate(utf16[i + 1])) {
      // For D83D DE00 this is 0x10000 + (0x3D << 10) + 0x200, which is 0x1F600.
      code_point = 0x10000 + ((char32_t{unit} - 0xD800) << 10) + (char32_t{utf16[i + 1]} - 0xDC00);
      ++i;
    } else if (is_high_surrogate(unit) || is_low_surrogate(unit)) {
      // `out` keeps what was converted so far; utf16_to_utf8 drops it by returning std::nullopt.
      if (!lossy) return false;
      code_point = kReplacementCharacter;
    }
    append_utf8(out, code_point);
  }
  return true;
}

}  // namespace

char32_t decode_utf8(std::string_view bytes, std::size_t& position) noexcept {
  // Where char is signed, bytes from 0x80 up would be negative and pass for ASCII without this
  // cast.
  const auto byte_at = [&](std::size_t index) { return static_cast<unsigned char>(bytes[index]); };
  const unsigned char lead = byte_at(position);
  if (lead < 0x80) {
    ++position;
    return lead;
  }
  std::size_t length = 0;
  char32_t code_point = 0;
  // Bounds for the second byte exclude overlong forms, surrogates and values
  // above U+10FFFF (Unicode's table of well-formed byte sequences).
  unsigned char second_low = 0x80, second_high = 0xBF;
  // C0 and C1 could only begin overlong forms and F5 to FF values that are too large, so they fall
  // to the last branch together with stray continuation bytes.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code_point = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code_point = lead & 0x0F;
    // E0 80 AF would otherwise decode to U+002F, a slash in three bytes instead of one.
    if (lead == 0xE0) second_low = 0xA0;
    // ED A0 80 would be the surrogate U+D800.
    if (lead == 0xED) second_high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code_point = lead & 0x07;
    if (lead == 0xF0) second_low = 0x90;
    // F4 90 80 80 would be 0x110000, one past the last code point.
    if (lead == 0xF4) second_high = 0x8F;
  } else {
    ++position;
    return kReplacementCharacter;
  }
  std::size_t index = position + 1;
  for (std::size_t k = 1; k < length; ++k, ++index) {
    if (index >= bytes.size()) {
      position = index;
      return kReplacementCharacter;
    }
    const unsigned char byte = byte_at(index);
    const bool fits = k == 1 ? (byte >= second_low && byte <= second_high) : is_continuation(byte);
    if (!fits) {
      // The byte that does not fit is left unread, so it gets decoded afresh: E2 followed by "a"
      // gives U+FFFD and then "a".
      position = index;
      return kReplacementCharacter;
    }
    // Each continuation byte adds six bits: C3 A9 starts as 3 and becomes (3 << 6) | 0x29, which
    // is 0xE9.
    code_point = (code_point << 6) | (byte & 0x3F);
  }
  position = index;
  return code_point;
}

bool is_valid_utf8(std::string_view bytes) noexcept {
  std::size_t position = 0;
  while (position < bytes.size()) {
    const std::size_t start = position;
    if (decode_utf8(bytes, position) == kReplacementCharacter) {
      // U+FFFD itself is well-formed (EF BF BD); anything else that decodes to
      // it was an ill-formed sequence.
      if (bytes.substr(start, position - start) != "\xEF\xBF\xBD") return false;
    }
  }
  return true;
}

void append_utf8(std::string& out, char32_t code_point) {
  if (code_point < 0x80) {
    out.push_back(static_cast<char>(code_point));
  } else if (code_point < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code_point >> 6)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else if (code_point < 0x10000) {
    // U+20AC splits into 2, 2 and 0x2C, giving E2 82 AC.
    out.push_back(static_cast<char>(0xE0 | (code_point >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (code_point >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  }
}

std::string to_valid_utf8(std::string_view bytes) {
  std::string out;
  // Only a first estimate, because a single bad byte grows into the three bytes of U+FFFD.
  out.reserve(bytes.size());
  for (std::size_t position = 0; position < bytes.size();) append_utf8(out, decode_utf8(bytes, position));
  return out;
}

std::optional<std::string> utf16_to_utf8(std::u16string_view utf16) {
  std::string out;
  if (!convert_utf16(utf16, /*lossy=*/false, out)) return std::nullopt;
  return out;
}

std::string utf16_to_utf8_lossy(std::u16string_view utf16) {
  std::string out;
  // The result can be ignored, as the lossy mode has no path that returns false.
  convert_utf16(utf16, /*lossy=*/true, out);
  return out;
}

std::u16string utf8_to_utf16(std::string_view utf8) {
  std::u16string out;
  // Enough for the whole result: one to three bytes give one unit, and four give at most two.
  out.reserve(utf8.size());
  std::size_t position = 0;
  while (position < utf8.size()) {
    const char32_t code_point = decode_utf8(utf8, position);
    if (code_point >= 0x10000) {
      // 0x1F600 less 0x10000 is 0xF600; its upper bits 0x3D give D83D and its lower ten bits 0x200
      // give DE00.
      out.push_back(static_cast<char16_t>(0xD800 + ((code_point - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((code_point - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(code_point));
    }
  }
  return out;
}

}  // namespace portable::text
