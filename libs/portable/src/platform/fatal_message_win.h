// A failure that ends the run, made visible to someone who double-clicked
// the launcher: with nobody reading standard error, its line would vanish
// and the user would see nothing happen.
#pragma once

#include <string_view>

namespace portable::platform {

// True when standard error reaches someone: the process has a standard
// error handle (a console's, or a redirection to a file or pipe) or a
// console attached. A GUI-subsystem process started by a double-click has
// neither.
[[nodiscard]] bool standard_error_is_seen() noexcept;

// When standard error is not seen, shows `text` (UTF-8) in one message box
// titled with the launcher's file name and returns once the user closed it;
// otherwise does nothing (the caller's line on standard error is the
// report). Failures (no memory, no desktop) are ignored: the run ends as it
// would without the box.
void show_fatal_message(std::string_view text) noexcept;

}  // namespace portable::platform
