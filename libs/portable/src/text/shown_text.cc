/*
 * Walks the text one decoded sequence at a time, so that characters are judged by code point while
 * ill-formed input is still shown byte by byte.
 */
#include "text/shown_text.h"

#include "text/hex.h"
#include "text/utf.h"

namespace portable::text {

bool is_hidden_control(char32_t code_point) noexcept {
  return code_point < 0x20 || (code_point >= 0x7F && code_point <= 0x9F) || code_point == 0x200E ||
         code_point == 0x200F || (code_point >= 0x202A && code_point <= 0x202E) ||
         (code_point >= 0x2066 && code_point <= 0x2069);
}

std::string shown_text(std::string_view text) {
  constexpr std::string_view kEncodedReplacement = "\xEF\xBF\xBD";
  std::string shown;
  shown.reserve(text.size());
  std::size_t position = 0;
  while (position < text.size()) {
    const std::size_t start = position;
    const char32_t code_point = decode_utf8(text, position);
    const std::string_view sequence = text.substr(start, position - start);
    // decode_utf8 returns U+FFFD for a real one and for ill-formed bytes alike; only the bytes it
    // consumed tell them apart.
    if (code_point == kReplacementCharacter && sequence != kEncodedReplacement) {
      // Without the cast, a signed char such as 0x80 would widen to ffffffffffffff80.
      for (const char byte : sequence) shown += "\\x" + to_hex(static_cast<unsigned char>(byte), 2);
    } else if (code_point < 0x80 && is_hidden_control(code_point)) {
      shown += "\\x" + to_hex(code_point, 2);
    } else if (is_hidden_control(code_point)) {
      shown += "\\u" + to_hex(code_point, 4);
    } else {
      shown += sequence;
    }
  }
  return shown;
}

}  // namespace portable::text
