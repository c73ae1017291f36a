// Last-write times of folders. Creating or removing an entry in a folder gives it the time of
// the change, so a copied tree's folders would carry the time of the copy: the copies give
// them their sources' times once their content is in place, which makes an archive of the
// copy depend on the source tree alone.
#pragma once

#include "platform/win32.h"

// The last-write time of a file or folder; false (last error set) when it cannot be read.
bool GetLastWriteTime(const char* path, FILETIME* time);

// Sets a folder's last-write time; false (last error set) when it cannot be set.
bool SetFolderLastWriteTime(const char* folder, const FILETIME& time);

// Gives `target` the last-write time of `source`; false when either cannot be reached.
bool CopyFolderLastWriteTime(const char* source, const char* target);
