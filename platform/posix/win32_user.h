// user32 message queue of the POSIX layer: one queue per thread, thread messages only
// (there are no windows). IsDialogMessageA never claims a message; DispatchMessageA has
// no window procedure to call and drops the message.
#pragma once

#include "platform/posix/win32_types.h"

BOOL PeekMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg);
BOOL PostThreadMessageA(DWORD idThread, UINT Msg, WPARAM wParam, LPARAM lParam);
BOOL IsDialogMessageA(HWND hDlg, LPMSG lpMsg);
BOOL TranslateMessage(const MSG* lpMsg);
LRESULT DispatchMessageA(const MSG* lpMsg);
