// What the message box of a failed run says to the person who started the
// application: which application, what happened and what to do, in words
// they can act on, with the technical line below for whoever they ask.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace portable::launcher {

// "{application} {what happened}. {what to do}.", an empty line, then
// `technical` (the line standard error would get). `application` is the
// product name of the launcher's version record, else its file name;
// `exit_status` (exit_status.h) picks the sentence. A status without one of
// its own gets a general sentence.
[[nodiscard]] std::string failure_box_text(std::string_view application, int exit_status, std::string_view technical);

// What decides whether a failed run shows its box: someone would wait for
// it and nobody reads standard error.
struct BoxCircumstances {
  bool console_launcher = false;         // a console launcher (else a windowed one)
  bool silent_install = false;           // "--silent-install" among the arguments: a script or an installer waits
  bool no_dialog_variable = false;       // TARNWICK_NO_ERROR_DIALOG is set
  bool visible_window_station = false;   // a user sees the window station (not a service's)
  bool error_handle = false;             // standard error has a handle
  bool error_handle_is_console = false;  // ... and it is a console's
  bool console_attached = false;         // the process has a console
  std::uint32_t console_processes = 0;   // processes attached to it, this one included (0: none, or unknown)
};

// True when the failure is to be shown in a box: never on a silent install,
// with TARNWICK_NO_ERROR_DIALOG set or on a window station nobody sees (a
// box nobody closes would keep the run from ever ending); for a windowed
// launcher, when it has neither a standard error handle nor a console; for a
// console launcher, when it is the only process on its console (which
// closes as it ends: a double-click, a shortcut) and standard error is that
// console.
[[nodiscard]] bool failure_box_wanted(const BoxCircumstances& circumstances) noexcept;

}  // namespace portable::launcher
