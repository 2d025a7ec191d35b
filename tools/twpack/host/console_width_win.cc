/*
 * Reads the width from the console's visible window, not its scroll-back buffer; a handle that is
 * no console makes the query fail, which gives std::nullopt.
 */
#include <windows.h>

#include <io.h>

#include "host/console_width.h"

namespace twpack {

std::optional<std::size_t> console_width(std::FILE* stream) {
  const int descriptor = ::_fileno(stream);
  if (descriptor < 0) return std::nullopt;
  const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(descriptor));
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (handle == INVALID_HANDLE_VALUE || !::GetConsoleScreenBufferInfo(handle, &info)) return std::nullopt;
  // Both edges are inclusive: Left 0 and Right 79 make 80 columns.
  const int columns = info.srWindow.Right - info.srWindow.Left + 1;
  if (columns <= 0) return std::nullopt;
  return static_cast<std::size_t>(columns);
}

}  // namespace twpack
