/*
 * Writes a text and its line feed to a standard stream, silently dropping whatever cannot be
 * written.
 */
#include "platform/output.h"

#include <windows.h>

#include <string>

namespace portable::platform {
namespace {

void write_line(DWORD stream, std::string_view text) noexcept {
  const HANDLE handle = ::GetStdHandle(stream);  // borrowed; never closed here
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return;
  try {
    std::string line;
    line.reserve(text.size() + 1);
    line.append(text);
    line.push_back('\n');
    std::string_view rest = line;
    while (!rest.empty()) {
      DWORD written = 0;
      // WriteFile takes a DWORD length, so a longer line goes out in pieces.
      const DWORD chunk = rest.size() > 0x10000000 ? 0x10000000 : static_cast<DWORD>(rest.size());
      // A write may take only part of the chunk, and the loop goes on after it; a write of zero
      // bytes ends it, since retrying might never finish.
      if (!::WriteFile(handle, rest.data(), chunk, &written, nullptr) || written == 0) return;
      rest.remove_prefix(written);
    }
  } catch (...) {
    // Out of memory for one line of output: the line is dropped.
  }
}

}  // namespace

void write_output_line(std::string_view text) noexcept { write_line(STD_OUTPUT_HANDLE, text); }
void write_error_line(std::string_view text) noexcept { write_line(STD_ERROR_HANDLE, text); }

}  // namespace portable::platform
