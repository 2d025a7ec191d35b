// A failure that ends the run, made visible to someone who double-clicked
// the launcher: with nobody reading standard error, its line would vanish
// and the user would see nothing happen.
#pragma once

#include <string_view>

namespace portable::platform {

// Set (to any value) in the launcher's environment, no message box is shown.
inline constexpr wchar_t kNoErrorDialogVariable[] = L"TARNWICK_NO_ERROR_DIALOG";

// True when standard error reaches someone: the process has a standard
// error handle (a console's, or a redirection to a file or pipe) or a
// console attached. A GUI-subsystem process started by a double-click has
// neither.
[[nodiscard]] bool standard_error_is_seen() noexcept;

// True when a failure's text is to be shown in a message box: nobody sees
// standard error, the process's window station is one a user sees
// (WSF_VISIBLE: not a service's, nor a scheduled task's without a desktop),
// and TARNWICK_NO_ERROR_DIALOG is not set. A box where nobody can close it
// would keep the launcher from ever ending. False when the window station
// cannot be asked.
[[nodiscard]] bool error_dialog_wanted() noexcept;

// Shows `text` (UTF-8) in one message box titled with the launcher's file
// name and returns once the user closed it. Failures (no memory, no
// desktop) are ignored: the run ends as it would without the box.
void show_fatal_message(std::string_view text) noexcept;

}  // namespace portable::platform
