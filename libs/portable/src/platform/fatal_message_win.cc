#include "platform/fatal_message_win.h"

#include <windows.h>

#include <string>

#include "launcher/failure_box.h"
#include "platform/module_path_win.h"
#include "text/utf.h"

namespace portable::platform {

bool error_dialog_wanted(bool console_launcher, bool silent_install) noexcept {
  launcher::BoxCircumstances circumstances;
  circumstances.console_launcher = console_launcher;
  circumstances.silent_install = silent_install;
  // Set, even to nothing, it asks for room for at least the terminator.
  circumstances.no_dialog_variable = ::GetEnvironmentVariableW(kNoErrorDialogVariable, nullptr, 0) != 0;
  const HANDLE error = ::GetStdHandle(STD_ERROR_HANDLE);  // borrowed; never closed here
  circumstances.error_handle = error != nullptr && error != INVALID_HANDLE_VALUE;
  DWORD mode = 0;
  circumstances.error_handle_is_console = circumstances.error_handle && ::GetConsoleMode(error, &mode);
  DWORD process_ids[2] = {};
  circumstances.console_processes = ::GetConsoleProcessList(process_ids, 2);
  circumstances.console_attached = ::GetConsoleWindow() != nullptr || circumstances.console_processes > 0;
  USEROBJECTFLAGS flags{};
  const HWINSTA station = ::GetProcessWindowStation();  // borrowed; never closed here
  circumstances.visible_window_station =
      station != nullptr && ::GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof flags, nullptr) &&
      (flags.dwFlags & WSF_VISIBLE) != 0;
  return launcher::failure_box_wanted(circumstances);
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
