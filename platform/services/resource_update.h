// Resource update services with the documented behaviour of BeginUpdateResourceA,
// UpdateResourceA and EndUpdateResourceA, built on platform/pe in both builds:
// - Begin opens and checks the image (natively mapped, not read whole); with
// bDeleteExistingResources FALSE every existing
//   resource is carried over. It returns null (GetLastError set) when the file cannot be
//   read or is not an image we can edit safely.
// - Update replaces the leaf (type, name, language) or adds it, with a copy of the data; a
//   null pointer with length 0 removes it (nothing to remove is no error). Types and names
//   are ANSI strings (converted to UTF-16 names) or MAKEINTRESOURCE integers; a string of
//   the form "#123" means the integer 123, as on Windows.
// - End with fDiscard FALSE lays the image out again and replaces the file atomically
//   (a new file beside it, then a rename, permissions kept). With fDiscard TRUE nothing is
//   written. Either way the handle is released.
#pragma once

#ifdef _WIN32
#include <windows.h>
#else
#include "platform/posix/win32_types.h"
#endif

#include "platform/services/source_file.h"

HANDLE PeBeginUpdateResourceA(LPCSTR pFileName, BOOL bDeleteExistingResources);
BOOL PeUpdateResourceA(HANDLE hUpdate, LPCSTR lpType, LPCSTR lpName, WORD wLanguage, LPVOID lpData,
                       DWORD cb);
BOOL PeEndUpdateResourceA(HANDLE hUpdate, BOOL fDiscard);

// PeUpdateResourceA without the copy: the update uses lpData in place, so the caller keeps the
// bytes alive and unchanged until PeEndUpdateResourceA returns. For large payloads (an
// archive of hundreds of megabytes), where a second copy would double the memory needed.
BOOL PeUpdateResourceBorrowA(HANDLE hUpdate, LPCSTR lpType, LPCSTR lpName, WORD wLanguage,
                             LPVOID lpData, DWORD cb);
// The same with a file's whole content as the data, held open by the caller until
// PeEndUpdateResourceA returns. The commit may then copy the bytes from the file itself
// (natively inside the kernel, never through our memory), and fails with the target unchanged
// when the file was cut short meanwhile. Files of 4 GiB or more are refused.
BOOL PeUpdateResourceBorrowA(HANDLE hUpdate, LPCSTR lpType, LPCSTR lpName, WORD wLanguage,
                             const SourceFile& data);

// Why the last failing Pe*UpdateResource* call of this thread failed, in English, for
// messages and tests ("resource directory loops", "no room for another section header ...").
const char* PeUpdateErrorText();
