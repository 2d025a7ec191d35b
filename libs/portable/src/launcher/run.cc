/*
 * Takes a run from DLL-search hardening through the command line to the loaded package, and turns
 * its outcome into an exit status. run() returns at the first fatal failure without printing it:
 * the message travels in the RunResult to finish_run(), which writes it. Invalid options therefore
 * end the run before the package is looked at.
 */
#include "launcher/run.h"

#include "launcher/dll_search.h"
#include "launcher/launch_options.h"
#include "launcher/verified_update.h"
#include "package/load_package.h"
#include "platform/output.h"

namespace portable::launcher {

RunResult run() {
  harden_dll_search();

  auto read_options = read_launch_options();
  if (const auto* invalid = std::get_if<InvalidCommandLineElement>(&read_options)) {
    // Stops before anything is scheduled or written.
    return {"command line element " + std::to_string(invalid->index) + " is not valid UTF-16",
            kExitInvalidCommandLine};
  }
  const LaunchOptions options = std::get<LaunchOptions>(std::move(read_options));

  if (options.update_requested) {
    // A failed scheduling is reported, but the run goes on.
    if (auto error = schedule_verified_update_cleanup()) {
      platform::write_error_line("Failed to schedule verified update file cleanup: " + *error);
    }
  }

  auto loaded = package::load_package();
  if (auto* failure = std::get_if<std::string>(&loaded)) return {std::move(*failure), kExitInvalidPackage};

  return {};
}

int finish_run(const RunResult& result) {
  if (result.failure) platform::write_error_line("Error: \"" + *result.failure + "\"");
  return result.exit_status;
}

}  // namespace portable::launcher
