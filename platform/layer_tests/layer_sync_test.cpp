// Events and the thread message queue.
#include <gtest/gtest.h>

#include <thread>

#include "platform/layer_tests/layer_test_util.h"

namespace {

TEST(LayerEvents, ManualAndAutomaticReset) {
  // The second argument chooses manual reset and the third the first state, so this event starts
  // unsignalled and the automatic one below starts signalled.
  ScopedObjectHandle manualEvent(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  ScopedObjectHandle automaticEvent(CreateEventA(nullptr, FALSE, TRUE, nullptr));
  ASSERT_TRUE(manualEvent);
  ASSERT_TRUE(automaticEvent);
  // Borrowed copies; the scoped objects own the handles until they are released at the end.
  HANDLE manual = manualEvent.get(), automatic = automaticEvent.get();
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_TIMEOUT);
  EXPECT_TRUE(SetEvent(manual));
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);  // stays signalled
  EXPECT_TRUE(ResetEvent(manual));
  EXPECT_EQ(WaitForSingleObject(manual, 10), WAIT_TIMEOUT);

  // This wait uses up the signal the event was created with, so the next one finds nothing.
  EXPECT_EQ(WaitForSingleObject(automatic, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(automatic, 0), WAIT_TIMEOUT);  // the wait reset it

  // Another thread's signal ends an unbounded wait.
  std::thread setter([automatic] { SetEvent(automatic); });
  // It does not matter which thread gets here first, because a signal set early stays until a wait
  // takes it. A lost signal would hang the test here.
  EXPECT_EQ(WaitForSingleObject(automatic, INFINITE), WAIT_OBJECT_0);
  setter.join();

  // release() gives up ownership, so the handle is closed once, and here, where the result can be
  // checked.
  EXPECT_TRUE(CloseHandle(manualEvent.release()));
  EXPECT_TRUE(CloseHandle(automaticEvent.release()));
}

TEST(LayerEvents, BadHandlesFail) {
  for (HANDLE h : {static_cast<HANDLE>(nullptr), reinterpret_cast<HANDLE>(0x4321)}) {
    SetLastError(0);
    EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(SetEvent(h));
  }
  // Held raw because the test closes it by hand. Nothing may open a handle between the two closes:
  // Windows can hand out the same value again, and the second close would then succeed.
  HANDLE closed = CreateEventA(nullptr, TRUE, TRUE, nullptr);
  ASSERT_TRUE(CloseHandle(closed));
  EXPECT_FALSE(CloseHandle(closed));
}

TEST(LayerMessages, ThreadQueue) {
  MSG msg;
  // Empties the queue of anything left by earlier tests. On Windows the first peek also creates
  // the thread's queue, without which posting to the thread fails.
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
  }
  EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));  // empty: no wait
  const DWORD me = GetCurrentThreadId();
  ASSERT_TRUE(PostThreadMessageA(me, WM_USER + 1, 7, 8));
  ASSERT_TRUE(PostThreadMessageA(me, WM_USER + 2, 0, 0));
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER + 1));
  EXPECT_EQ(msg.wParam, 7u);
  EXPECT_EQ(msg.lParam, 8);
  // A filter picks the later message and leaves the first.
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, WM_USER + 2, WM_USER + 2, PM_REMOVE));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER + 2));
  // The first message comes out only now, which shows that neither the PM_NOREMOVE peek nor the
  // filtered one took it.
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER + 1));
  // A message posted to a thread has no window, so no dialog claims it and dispatching it reaches
  // no window procedure.
  EXPECT_FALSE(IsDialogMessageA(msg.hwnd, &msg));
  TranslateMessage(&msg);
  DispatchMessageA(&msg);
  EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));

  // Another thread posts to this one.
  std::thread poster([me] { PostThreadMessageA(me, WM_USER + 3, 0, 0); });
  // PeekMessageA does not wait, so the join is what guarantees that the message is already queued.
  poster.join();
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER + 3));
}

}  // namespace
