// A failure that ends the run, made visible to someone who double-clicked
// the launcher: with nobody reading standard error, its line would vanish
// and the user would see nothing happen.
#pragma once

#include <string_view>

namespace portable::platform {

// Set (to any value) in the launcher's environment, no message box is shown.
inline constexpr wchar_t kNoErrorDialogVariable[] = L"TARNWICK_NO_ERROR_DIALOG";

// True when a failure's text is to be shown in a message box
// (launcher::failure_box_wanted, from what this process finds: its standard
// error handle, its console and the processes on it, the window station's
// WSF_VISIBLE flag, TARNWICK_NO_ERROR_DIALOG). A box where nobody can close
// it would keep the launcher from ever ending. False when the window station
// cannot be asked.
[[nodiscard]] bool error_dialog_wanted(bool console_launcher, bool silent_install) noexcept;

// Shows `text` (UTF-8) in one message box titled with the launcher's file
// name and returns once the user closed it. Failures (no memory, no
// desktop) are ignored: the run ends as it would without the box.
void show_fatal_message(std::string_view text) noexcept;

}  // namespace portable::platform
