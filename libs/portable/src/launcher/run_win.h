// The launcher's run: one straight pass on the main thread from the DLL-search
// hardening to the start of the packaged application.
#pragma once

#include <string_view>

#include "launcher/exit_status.h"
#include "launcher/launcher_kind_win.h"
#include "platform/result.h"

namespace portable::launcher {

// The words of the line for a missing local application-data folder; the
// system's reason follows them.
inline constexpr std::string_view kNoLocalAppDataLine = "not found data local dir";

// The outcome of a run: success, or the failure the entry point reports and
// the exit status it ends with. Only an invalid package, a command line that
// cannot be held as text, a local application-data folder the system does
// not report, a splash thread that cannot be created, a package entry that
// does not unpack to its content (the application is then not started), or
// an application that cannot be started fails a run.
struct RunResult {
  Status status;
  int exit_status = kExitSuccess;
  bool silent_install = false;  // "--silent-install" was among the arguments: no box
};

// A console launcher (`kind`) writes nothing on standard output, shows a
// progress line instead of the splash, waits for the program and ends with
// its exit status (see launch_application).
[[nodiscard]] RunResult run(LauncherKind kind);

// The process exit status for `result`; for a failure it first writes
// `Error: "{failure text}"` (platform::failure_text) to standard error, or,
// for an application that could not be started, the system's text for the
// error alone ("{message} (os error {code})"), or, for a missing local
// application-data folder, "not found data local dir: {reason}".
// Writes out pending output lines, so that the caller may end the process
// at once. When a message box is wanted (platform::error_dialog_wanted: not
// on a silent install; a windowed launcher nobody reads, a console launcher
// alone on the console that closes with it), closes the splash, then shows
// the failure in the box (naming the program that could not be started) and
// waits until it is closed.
[[nodiscard]] int finish_run(const RunResult& result, LauncherKind kind);

}  // namespace portable::launcher
