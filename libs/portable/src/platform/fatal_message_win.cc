#include "platform/fatal_message_win.h"

#include <windows.h>

#include <string>

#include "platform/module_path_win.h"
#include "text/utf.h"

namespace portable::platform {

bool standard_error_is_seen() noexcept {
  const HANDLE error = ::GetStdHandle(STD_ERROR_HANDLE);  // borrowed; never closed here
  if (error != nullptr && error != INVALID_HANDLE_VALUE) return true;
  return ::GetConsoleWindow() != nullptr;
}

bool error_dialog_wanted() noexcept {
  if (standard_error_is_seen()) return false;
  // Set, even to nothing, it asks for room for at least the terminator.
  if (::GetEnvironmentVariableW(kNoErrorDialogVariable, nullptr, 0) != 0) return false;
  USEROBJECTFLAGS flags{};
  const HWINSTA station = ::GetProcessWindowStation();  // borrowed; never closed here
  return station != nullptr && ::GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof flags, nullptr) &&
         (flags.dwFlags & WSF_VISIBLE) != 0;
}

void show_fatal_message(std::string_view text) noexcept {
  try {
    const std::u16string message = text::utf8_to_utf16(text);
    // Without a file name the box carries the system's default title.
    const std::u16string title = own_file_name();
    // Which button closed the box does not matter, and a box that cannot
    // be shown has nowhere left to report to.
    (void)::MessageBoxW(nullptr, reinterpret_cast<const wchar_t*>(message.c_str()),
                        title.empty() ? nullptr : reinterpret_cast<const wchar_t*>(title.c_str()),
                        MB_OK | MB_ICONERROR | MB_SETFOREGROUND | MB_TOPMOST);
  } catch (...) {
    // No memory for the texts: the run ends without the box.
  }
}

}  // namespace portable::platform
