// PumpMessages: keeps the calling thread's windows responsive during a long walk.
#include "fsutil/folder_tree.h"

void PumpMessages() {
  MSG msg;
  // Takes what is queued for any window of the thread and for the thread itself; never waits.
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (!IsDialogMessageA(msg.hwnd, &msg)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
  }
}
