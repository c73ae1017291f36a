// The processor policy counts the processors the process may run on, not the machine's.
#include "platform/services/processor_count.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <thread>

TEST(ProcessorCount, FollowsTheAffinity) {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  ASSERT_TRUE(GetProcessAffinityMask(GetCurrentProcess(), &process, &system));
  unsigned allowed = 0;
  for (DWORD_PTR m = process; m != 0; m &= m - 1) ++allowed;
  EXPECT_EQ(UsableProcessorCount(), allowed);
  EXPECT_GE(UsableProcessorCount(), 1u);

  // One processor of those allowed, as under start /affinity.
  DWORD_PTR one = process & (~process + 1);
  if (!SetProcessAffinityMask(GetCurrentProcess(), one))
    GTEST_SKIP() << "affinity cannot be set here";
  unsigned pinned = UsableProcessorCount();
  ASSERT_TRUE(SetProcessAffinityMask(GetCurrentProcess(), process));
  EXPECT_EQ(pinned, 1u);
}
