/*
 * Asks the terminal for its column count, once isatty has ruled out files and pipes; a reported 0
 * counts as unknown.
 */
#include <sys/ioctl.h>
#include <unistd.h>

#include "host/console_width.h"

namespace twpack {

std::optional<std::size_t> console_width(std::FILE* stream) {
  const int descriptor = ::fileno(stream);
  if (descriptor < 0 || ::isatty(descriptor) == 0) return std::nullopt;
  winsize size{};
  if (::ioctl(descriptor, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return std::nullopt;
  return size.ws_col;
}

}  // namespace twpack
