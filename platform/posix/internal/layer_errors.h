// Inside the POSIX layer: leaving Windows error codes for GetLastError.
#pragma once

#include <string>

#include "platform/posix/win32_types.h"

namespace posix {

// Sets the thread's last error; returns FALSE so that a failing call can end with it.
BOOL Fail(DWORD code);
// The code Windows gives for a failed POSIX call on the native path: ENOENT becomes
// ERROR_FILE_NOT_FOUND when the parent folder exists and ERROR_PATH_NOT_FOUND otherwise.
DWORD ErrorForPath(int err, const std::string& nativePath);
// Fail(ErrorForPath(err, nativePath)).
BOOL FailErrno(int err, const std::string& nativePath);

}  // namespace posix
