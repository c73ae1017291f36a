// Resource update services with the documented behaviour of BeginUpdateResourceA,
// UpdateResourceA and EndUpdateResourceA, built on platform/pe in both builds:
// - Begin reads and checks the image; with bDeleteExistingResources FALSE every existing
//   resource is carried over. It returns null (GetLastError set) when the file cannot be
//   read or is not an image we can edit safely.
// - Update replaces the leaf (type, name, language) or adds it; a null pointer with
//   length 0 removes it. Types and names are strings or MAKEINTRESOURCE integers; a string
//   of the form "#123" means the integer 123, as on Windows.
// - End with fDiscard FALSE lays the image out again and replaces the file atomically
//   (a new file beside it, then a rename, permissions kept). With fDiscard TRUE nothing is
//   written. Either way the handle is released.
#pragma once

#ifdef _WIN32
#include <windows.h>
#else
#include "platform/posix/win32_types.h"
#endif

HANDLE PeBeginUpdateResourceA(LPCSTR pFileName, BOOL bDeleteExistingResources);
BOOL PeUpdateResourceA(HANDLE hUpdate, LPCSTR lpType, LPCSTR lpName, WORD wLanguage,
                       LPVOID lpData, DWORD cb);
BOOL PeEndUpdateResourceA(HANDLE hUpdate, BOOL fDiscard);

