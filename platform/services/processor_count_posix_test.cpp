// The processor policy counts the processors the process may run on, not the machine's.
#include "platform/services/processor_count.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <thread>

TEST(ProcessorCount, FollowsTheAffinity) {
  cpu_set_t before;
  CPU_ZERO(&before);
  ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
  EXPECT_EQ(UsableProcessorCount(), static_cast<unsigned>(CPU_COUNT(&before)));
  EXPECT_LE(UsableProcessorCount(), std::thread::hardware_concurrency());

  // One processor of those allowed, as under taskset -c.
  cpu_set_t one;
  CPU_ZERO(&one);
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &before)) {
      CPU_SET(cpu, &one);
      break;
    }
  }
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  unsigned pinned = UsableProcessorCount();
  ASSERT_EQ(sched_setaffinity(0, sizeof before, &before), 0);
  EXPECT_EQ(pinned, 1u);
}
