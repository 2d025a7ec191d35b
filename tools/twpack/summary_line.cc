/*
 * Builds the one-line report of a run, newline included, from the output name, file count, sizes,
 * launcher kind and elapsed time.
 */
#include "summary_line.h"

#include <cstdio>

namespace twpack {

// Units are decimal: 1500 gives "1.5 kB" and 999950 gives "1.0 MB". GB is the last unit, so larger
// values just grow, as in "5000.0 GB".
std::string size_text(std::uint64_t bytes) {
  if (bytes < 1000) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
  const char* unit = "kB";
  double value = static_cast<double>(bytes) / 1e3;
  // Past 999.95 the value would print as 1000.0 of a unit: the next one says it.
  if (value >= 999.95) {
    unit = "MB";
    value /= 1e3;
  }
  if (value >= 999.95) {
    unit = "GB";
    value /= 1e3;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.1f %s", value, unit);
  return text;
}

std::string summary_line(std::string_view output, std::size_t files, std::uint64_t content_size, std::uint64_t size,
                         std::optional<Subsystem> launcher, double seconds) {
  std::string line = std::string(output) + ": " + std::to_string(files) + (files == 1 ? " file, " : " files, ") +
                     size_text(content_size) + " \u2192 " + size_text(size);
  // Empty content has no ratio, and the division would be by zero.
  if (content_size > 0) {
    // Adding 0.5 before the cast truncates rounds to the nearest percent: 2 of 3 bytes is 66.67,
    // shown as 67.
    const auto percent = static_cast<unsigned long long>(static_cast<double>(size) * 100 / static_cast<double>(content_size) + 0.5);
    line += " (" + std::to_string(percent) + "%)";
  }
  if (launcher) line += *launcher == Subsystem::kConsole ? ", console launcher" : ", windowed launcher";
  char time[32];
  std::snprintf(time, sizeof time, ", %.1f s\n", seconds);
  return line + time;
}

}  // namespace twpack
