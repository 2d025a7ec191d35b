#include <windows.h>

#include <algorithm>
#include <bit>
#include <thread>

#include "host/usable_processors.h"

namespace twpack {

unsigned usable_processors() {
  // The mask covers the process's processor group: a process runs in one
  // group unless it asks for more, which twpack does not.
  DWORD_PTR process_mask = 0, system_mask = 0;
  if (::GetProcessAffinityMask(::GetCurrentProcess(), &process_mask, &system_mask) && process_mask != 0) {
    return static_cast<unsigned>(std::popcount(static_cast<unsigned long long>(process_mask)));
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace twpack
