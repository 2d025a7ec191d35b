/*
 * Turns byte counts and ratios into short text by plain arithmetic, without any state.
 */
#include "pack/size_text.h"

#include <cmath>
#include <cstdio>
#include <iterator>

namespace twpack {

std::string size_text(std::uint64_t bytes) {
  if (bytes < 1000) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
  static constexpr const char* kUnits[] = {"kB", "MB", "GB", "TB", "PB", "EB"};
  // 999,960 bytes give 999.96, which the loop turns into 0.99996 of the next unit, printed as "1.0
  // MB".
  double value = static_cast<double>(bytes) / 1000;
  std::size_t unit = 0;
  // From 999.95 on, one decimal would show "1000.0": the next unit it is.
  while (value >= 999.95 && unit + 1 < std::size(kUnits)) {
    value /= 1000;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
  return text;
}

std::string percent_text(std::uint64_t part, std::uint64_t whole) {
  if (whole == 0) return {};
  // Halves round up: 1 of 200 is 0.5 and gives "1%".
  return std::to_string(std::llround(100.0 * static_cast<double>(part) / static_cast<double>(whole))) + "%";
}

}  // namespace twpack
