// The launcher's run: one straight pass on the main thread from the DLL-search
// hardening to the start of the packaged application.
#pragma once

#include <optional>
#include <string>

namespace portable::launcher {

// The outcome of a run: success, or failure with the message the entry point
// reports. Only an invalid package fails a run.
struct RunResult {
  std::optional<std::string> failure;
  [[nodiscard]] bool succeeded() const noexcept { return !failure; }
};

[[nodiscard]] RunResult run();

// The process exit status for `result`; for a failure it first writes
// `Error: "{message}"` to standard error.
[[nodiscard]] int finish_run(const RunResult& result);

}  // namespace portable::launcher
