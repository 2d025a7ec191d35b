// Numbers as hexadecimal text, without the C library's formatted output
// (whose code would be most of a small program).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace portable::text {

enum class HexLetters { kLower, kUpper };

// The hexadecimal digits of `value`, zero-padded on the left to at least
// `min_digits`; no prefix.
[[nodiscard]] std::string to_hex(std::uint64_t value, std::size_t min_digits = 1,
                                 HexLetters letters = HexLetters::kLower);

// `bytes` as lower-case hexadecimal digits, two a byte, in byte order (a
// digest as md5sum and sha256sum show it).
[[nodiscard]] std::string bytes_to_hex(std::span<const std::uint8_t> bytes);

}  // namespace portable::text
