/*
 * Checks fit_to_width on both sides of its limit and for widths that say nothing.
 */
#include "host/console_width.h"

#include <gtest/gtest.h>

namespace twpack {
namespace {

TEST(FitToWidthTest, ALineNeverReachesTheLastColumn) {
  // At a width of 6, five characters stay whole and six lose one; at a width of 1 nothing is left.
  const struct {
    const char* label;
    std::string line;
    std::optional<std::size_t> width;
    std::string fitted;
  } cases[] = {
      {"unknown width", "0/16 files, 0.0/1031.3 MB", std::nullopt, "0/16 files, 0.0/1031.3 MB"},
      {"wide console", "0/16 files", 80, "0/16 files"},
      {"one column to spare", "12345", 6, "12345"},
      {"as wide as the console", "123456", 6, "12345"},
      {"narrow console", "0/16 files, 0.0/1031.3 MB", 10, "0/16 file"},
      {"one column", "abc", 1, ""},
      {"a width of 0 says nothing", "abc", 0, "abc"},
  };
  // The label names the failing row in the output.
  for (const auto& c : cases) EXPECT_EQ(fit_to_width(c.line, c.width), c.fitted) << c.label;
}

}  // namespace
}  // namespace twpack
