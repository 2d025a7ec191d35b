// The launcher's run: one straight pass on the main thread from the DLL-search
// hardening to the start of the packaged application.
#pragma once

#include <optional>
#include <string>

namespace portable::launcher {

// Exit statuses of the launcher process.
inline constexpr int kExitSuccess = 0;
inline constexpr int kExitInvalidPackage = 1;
inline constexpr int kExitInvalidCommandLine = 2;
inline constexpr int kExitSplashThreadFailed = 3;

// The outcome of a run: success, or a failure with the message the entry
// point reports and the exit status it ends with. Only an invalid package,
// a command line that cannot be held as text, or a splash thread that cannot
// be created fails a run.
struct RunResult {
  std::optional<std::string> failure;
  int exit_status = kExitSuccess;
};

[[nodiscard]] RunResult run();

// The process exit status for `result`; for a failure it first writes
// `Error: "{message}"` to standard error. Writes out pending output lines.
[[nodiscard]] int finish_run(const RunResult& result);

}  // namespace portable::launcher
