// How many processors this process may run on, for the default number of
// compression threads.
#pragma once

namespace twpack {

// The processors of the process's affinity (sched_getaffinity on Linux,
// the process's affinity mask on Windows): fewer than the machine's cores
// when it was started under taskset, a container's cpuset or start /affinity.
// Falls back to std::thread::hardware_concurrency when the affinity cannot
// be read; never less than 1.
[[nodiscard]] unsigned usable_processors();

}  // namespace twpack
