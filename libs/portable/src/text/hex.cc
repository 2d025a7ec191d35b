#include "text/hex.h"

#include <algorithm>

namespace portable::text {

std::string to_hex(std::uint64_t value, std::size_t min_digits, HexLetters letters) {
  const char* digits = letters == HexLetters::kUpper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string text;
  // The body runs before the test, so 0 still gives one digit.
  do {
    text.push_back(digits[value & 0xF]);
    value >>= 4;
  } while (value != 0);
  if (text.size() < min_digits) text.append(min_digits - text.size(), '0');
  std::reverse(text.begin(), text.end());
  return text;
}

std::string bytes_to_hex(std::span<const std::uint8_t> bytes) {
  std::string text;
  text.reserve(bytes.size() * 2);
  for (const std::uint8_t byte : bytes) text += to_hex(byte, 2);
  return text;
}

}  // namespace portable::text
