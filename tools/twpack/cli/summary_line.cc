/*
 * Builds the closing report line by appending its parts in order, leaving out the ratio or
 * launcher part when there is nothing to report.
 */
#include "cli/summary_line.h"

#include <cstdio>

namespace twpack {

std::string summary_line(std::string_view output, std::size_t files, std::uint64_t content_size, std::uint64_t size,
                         std::optional<pe_edit::Subsystem> launcher, double seconds) {
  std::string line = std::string(output) + ": " + std::to_string(files) + (files == 1 ? " file, " : " files, ") +
                     size_text(content_size) + " \u2192 " + size_text(size);
  if (content_size > 0) line += " (the whole file: " + percent_text(size, content_size) + ")";
  if (launcher) line += *launcher == pe_edit::Subsystem::kConsole ? ", console launcher" : ", windowed launcher";
  // snprintf cannot write past these 32 bytes; 17.46 seconds becomes ", 17.5 s" and a newline.
  char time[32];
  std::snprintf(time, sizeof time, ", %.1f s\n", seconds);
  return line + time;
}

}  // namespace twpack
