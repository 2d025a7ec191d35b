/*
 * Shortens a progress line, ruling out a zero width before *width - 1 could wrap round.
 */
#include "host/console_width.h"

namespace twpack {

std::string fit_to_width(std::string line, std::optional<std::size_t> width) {
  if (width && *width > 0 && line.size() >= *width) line.resize(*width - 1);
  return line;
}

}  // namespace twpack
