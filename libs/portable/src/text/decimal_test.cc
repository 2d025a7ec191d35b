/*
 * Runs parse_decimal over a table of accepted and rejected texts, comparing whole optionals so
 * that a rejected text cannot pass for a parsed 0.
 */
#include "text/decimal.h"

#include <gtest/gtest.h>

namespace portable::text {
namespace {

TEST(Decimal, TakesDigitsOnlyUpToTheLargestU64) {
  const struct {
    std::string_view text;
    std::optional<std::uint64_t> value;
  } cases[] = {
      {"0", 0},
      {"007", 7},
      {"18446744073709551615", UINT64_MAX},
      {"18446744073709551616", std::nullopt},  // one past
      {"99999999999999999999", std::nullopt},
      {"", std::nullopt},
      {"+1", std::nullopt},
      {"-1", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"1.5", std::nullopt},
      {"\xD9\xA1", std::nullopt},  // an Arabic-Indic one
  };
  // The rows carry no label, so a failure prints the text itself, which is blank for the empty
  // row.
  for (const auto& c : cases) EXPECT_EQ(parse_decimal(c.text), c.value) << c.text;
}

}  // namespace
}  // namespace portable::text
