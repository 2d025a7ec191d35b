// Process ids, for the names of twpack's temporary files: whose file it is,
// and whether that process still runs.
#pragma once

namespace twpack {

// The running process's id.
[[nodiscard]] unsigned long current_process_id();

// True unless the process `id` is known to have ended (a process that
// cannot be asked counts as running).
[[nodiscard]] bool process_runs(unsigned long id);

}  // namespace twpack
