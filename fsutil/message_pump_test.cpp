#include <gtest/gtest.h>

#include "fsutil/folder_tree.h"
#include "tests/support/test_support.h"

using testing_support::ScratchFolder;

namespace {

// Queues thread messages for the calling thread (the first PeekMessageA gives it a queue).
void PostToSelf(int count) {
  MSG msg;
  PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);
  for (int i = 0; i < count; ++i) {
    ASSERT_TRUE(PostThreadMessageA(GetCurrentThreadId(), WM_USER + i, 0, 0));
  }
}

bool QueueEmpty() {
  MSG msg;
  return !PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);
}

TEST(PumpMessages, EmptiesTheThreadQueueWithoutWaiting) {
  PostToSelf(3);
  EXPECT_FALSE(QueueEmpty());
  PumpMessages();
  EXPECT_TRUE(QueueEmpty());
  PumpMessages();
}

TEST(PumpMessages, WalksPumpWhenAskedAndSubfolderCopiesAlways) {
  ScratchFolder s;
  testing_support::WriteFileBytes(s / "flat\\f", "f");
  testing_support::WriteFileBytes(s / "deep\\sub\\f", "f");
  struct Case {
    const char* source;
    int processMessages;
    bool pumped;
  };
  const Case cases[] = {
      {"flat", 0, false},
      {"flat", 1, true},
      // Subfolders are always copied with messages pumped.
      {"deep", 0, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    PostToSelf(2);
    std::string target = s / ("t" + std::to_string(n++));
    EXPECT_TRUE(CopyFolderTree((s / c.source).c_str(), target.c_str(), 1, nullptr, nullptr,
                               c.processMessages));
    EXPECT_EQ(QueueEmpty(), c.pumped) << c.source << " " << c.processMessages;
    PumpMessages();
  }
  PostToSelf(1);
  EXPECT_TRUE(EmptyFolder((s / "t0").c_str(), 1, nullptr, nullptr, 1));
  EXPECT_TRUE(QueueEmpty());
  PostToSelf(1);
  EXPECT_EQ(GetFolderSize((s / "deep").c_str(), 1, nullptr, nullptr, 0), 1);
  EXPECT_FALSE(QueueEmpty());
  PumpMessages();
}

}  // namespace
