#include "host/usable_processors.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <thread>

namespace twpack {
namespace {

// The default --jobs follows the affinity the process was given (taskset, a
// container's cpuset), not the machine's cores: this thread is narrowed to
// the first few of its processors, and set back after.
TEST(UsableProcessorsTest, CountsTheAffinityNotTheMachine) {
  cpu_set_t original;
  CPU_ZERO(&original);
  ASSERT_EQ(::sched_getaffinity(0, sizeof original, &original), 0);
  const int allowed = CPU_COUNT(&original);
  for (const int wanted : {1, 2, 3}) {
    if (wanted > allowed) break;
    cpu_set_t narrowed;
    CPU_ZERO(&narrowed);
    int taken = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE && taken < wanted; ++cpu) {
      if (CPU_ISSET(cpu, &original)) {
        CPU_SET(cpu, &narrowed);
        ++taken;
      }
    }
    ASSERT_EQ(::sched_setaffinity(0, sizeof narrowed, &narrowed), 0);
    EXPECT_EQ(usable_processors(), static_cast<unsigned>(wanted)) << wanted << " of " << allowed << " processors";
  }
  ASSERT_EQ(::sched_setaffinity(0, sizeof original, &original), 0);
  EXPECT_EQ(usable_processors(), static_cast<unsigned>(allowed));
}

}  // namespace
}  // namespace twpack
