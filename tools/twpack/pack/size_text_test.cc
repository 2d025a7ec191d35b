/*
 * Pins the text at the values where it changes form: the singular, the steps between units, the
 * largest count and a whole of zero.
 */
#include "pack/size_text.h"

#include <gtest/gtest.h>

namespace twpack {
namespace {

TEST(SizeTextTest, BytesThenOneDecimalWithDecimalUnits) {
  // 999'949 bytes are 999.949 kB, just under the step to MB, so they stay in kB.
  const struct {
    std::uint64_t bytes;
    const char* text;
  } cases[] = {
      {0, "0 bytes"},
      {1, "1 byte"},
      {999, "999 bytes"},
      {1000, "1.0 kB"},
      {13'800'000, "13.8 MB"},
      {13'849'000, "13.8 MB"},
      // Rounds up into the next unit, never "1000.0 kB".
      {999'960, "1.0 MB"},
      {999'950, "1.0 MB"},
      {999'949, "999.9 kB"},
      {4'300'000'000, "4.3 GB"},
      {UINT64_MAX, "18.4 EB"},
  };
  for (const auto& c : cases) EXPECT_EQ(size_text(c.bytes), c.text) << c.bytes;
}

TEST(SizeTextTest, PercentRoundsAndNeedsAWhole) {
  // 1 of 201 is about 0.498 and rounds down, where 1 of 200 is exactly half and rounds up. A part
  // larger than its whole is not capped.
  const struct {
    std::uint64_t part, whole;
    const char* text;
  } cases[] = {
      {43, 138, "31%"}, {1, 200, "1%"}, {1, 201, "0%"}, {150, 100, "150%"}, {0, 0, ""}, {5, 0, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(percent_text(c.part, c.whole), c.text) << c.part << "/" << c.whole;
}

}  // namespace
}  // namespace twpack
