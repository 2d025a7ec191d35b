/*
 * Takes the caller's id from getpid and probes other processes with signal 0, which delivers
 * nothing.
 */
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "host/process_ids.h"

namespace twpack {

unsigned long current_process_id() { return static_cast<unsigned long>(::getpid()); }

// A refused probe (EPERM) still shows that the process exists.
bool process_runs(unsigned long id) { return ::kill(static_cast<pid_t>(id), 0) == 0 || errno != ESRCH; }

}  // namespace twpack
