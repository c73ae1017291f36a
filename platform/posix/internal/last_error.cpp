// The thread's last error, as Windows keeps it: one value per thread.
#include "platform/posix/native.h"
#include "platform/posix/win32_kernel.h"

namespace {
thread_local DWORD lastError = 0;
}

DWORD GetLastError() { return lastError; }
void SetLastError(DWORD code) { lastError = code; }

namespace posix {

BOOL Fail(DWORD code) {
  lastError = code;
  return FALSE;
}

BOOL FailErrno(int err, const std::string& nativePath) {
  return Fail(ErrorForPath(err, nativePath));
}

}  // namespace posix
