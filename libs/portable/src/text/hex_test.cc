#include "text/hex.h"

#include <gtest/gtest.h>

namespace portable::text {
namespace {

TEST(HexTest, DigitsPaddingAndCase) {
  struct Case {
    std::uint64_t value;
    std::size_t min_digits;
    HexLetters letters;
    const char* expected;
  };
  // The minimum width pads but does not cut: 0x1F at 8 gains six zeros, while 0x123456789 at 8
  // keeps its nine digits.
  const Case cases[] = {
      {0, 1, HexLetters::kLower, "0"},
      {0, 8, HexLetters::kUpper, "00000000"},
      {0xABCDEF, 1, HexLetters::kLower, "abcdef"},
      {0x80070002, 8, HexLetters::kUpper, "80070002"},
      {0x8007000E, 8, HexLetters::kUpper, "8007000E"},
      {0x1F, 8, HexLetters::kUpper, "0000001F"},
      {0x123456789, 8, HexLetters::kLower, "123456789"},  // more digits than asked for
      {0xFFFFFFFFFFFFFFFF, 16, HexLetters::kLower, "ffffffffffffffff"},
      {0x18c2a4f0b13, 1, HexLetters::kLower, "18c2a4f0b13"},
  };
  for (const Case& c : cases) EXPECT_EQ(to_hex(c.value, c.min_digits, c.letters), c.expected) << c.expected;
}

TEST(HexTest, BytesTwoDigitsEachInOrder) {
  EXPECT_EQ(bytes_to_hex({}), "");
  const std::uint8_t bytes[] = {0x00, 0x0F, 0xA0, 0xFF};
  EXPECT_EQ(bytes_to_hex(bytes), "000fa0ff");
}

}  // namespace
}  // namespace portable::text
