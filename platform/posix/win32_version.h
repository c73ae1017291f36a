// version.dll services of the POSIX layer, over platform/pe. The size is the version
// resource's own size (Windows adds room for its ANSI copies; we convert into a buffer kept
// beside the block instead, so the block handed out is exactly the resource's bytes).
// VerQueryValueA hands out string values as GBK byte strings that live in that side store,
// never inside the block.
#pragma once

#include "platform/posix/win32_types.h"

DWORD GetFileVersionInfoSizeA(LPCSTR lptstrFilename, LPDWORD lpdwHandle);
BOOL GetFileVersionInfoA(LPCSTR lptstrFilename, DWORD dwHandle, DWORD dwLen, LPVOID lpData);
BOOL VerQueryValueA(LPCVOID pBlock, LPCSTR lpSubBlock, LPVOID* lplpBuffer, PUINT puLen);
