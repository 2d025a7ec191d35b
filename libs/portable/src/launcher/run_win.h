// The launcher's run: one straight pass on the main thread from the DLL-search
// hardening to the start of the packaged application.
#pragma once

#include "launcher/launcher_kind_win.h"
#include "platform/result.h"

namespace portable::launcher {

// Exit statuses of the launcher process.
inline constexpr int kExitSuccess = 0;
inline constexpr int kExitInvalidPackage = 1;
inline constexpr int kExitInvalidCommandLine = 2;
inline constexpr int kExitSplashThreadFailed = 3;
inline constexpr int kExitApplicationNotStarted = 4;

// The outcome of a run: success, or the failure the entry point reports and
// the exit status it ends with. Only an invalid package, a command line that
// cannot be held as text, a splash thread that cannot be created, or an
// application that cannot be started fails a run.
struct RunResult {
  Status status;
  int exit_status = kExitSuccess;
};

// A console launcher (`kind`) writes nothing on standard output, shows a
// progress line instead of the splash, waits for the program and ends with
// its exit status (see launch_application).
[[nodiscard]] RunResult run(LauncherKind kind);

// The process exit status for `result`; for a failure it first writes
// `Error: "{failure text}"` (platform::failure_text) to standard error, or,
// for an application that could not be started, the system's text for the
// error alone ("{message} (os error {code})").
// Writes out pending output lines, so that the caller may end the process
// at once. For a failure that nobody sees on
// standard error, then shows its line in a message box and waits until it
// is closed; a console launcher shows no box.
[[nodiscard]] int finish_run(const RunResult& result, LauncherKind kind);

}  // namespace portable::launcher
