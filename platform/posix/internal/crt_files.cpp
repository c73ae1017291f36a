// CRT file calls that take Windows paths: fopen_s, with the CRT's refusals: a read-only
// file is not opened for writing (also for root), and a pipe or device is no file (never
// opened blocking).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/posix/internal/attributes_of.h"
#include "platform/posix/crt.h"
#include "platform/posix/native.h"
#include "platform/posix/internal/native_path.h"
#include "platform/posix/win32_kernel.h"
#include "platform/base/scoped_posix.h"

namespace {

// The open(2) flags of a CRT mode ("r", "wb", "a+t", "wx", ...); -1 for a mode the CRT
// refuses. `stdioMode` gets the mode for fdopen.
int FlagsOfMode(const char* mode, std::string& stdioMode) {
  int flags;
  switch (mode[0]) {
    case 'r':
      flags = O_RDONLY;
      break;
    case 'w':
      flags = O_WRONLY | O_CREAT | O_TRUNC;
      break;
    case 'a':
      flags = O_WRONLY | O_CREAT | O_APPEND;
      break;
    default:
      return -1;
  }
  stdioMode.assign(1, mode[0]);
  for (const char* p = mode + 1; *p != '\0'; ++p) {
    if (*p == '+') {
      flags = (flags & ~O_ACCMODE) | O_RDWR;
      stdioMode.push_back('+');
    } else if (*p == 'x') {
      flags |= O_EXCL;
    }
    // "t"/"b" (text, binary), "c"/"n" (commit), "S"/"R"/"T"/"D" (hints) mean nothing here.
  }
  return flags;
}

errno_t Refuse(errno_t err, DWORD code) {
  SetLastError(code);
  return err;
}

}  // namespace

errno_t fopen_s(FILE** pFile, const char* filename, const char* mode) {
  if (pFile == nullptr) return EINVAL;
  *pFile = nullptr;
  if (filename == nullptr || mode == nullptr) return EINVAL;
  std::string stdioMode;
  int flags = FlagsOfMode(mode, stdioMode);
  if (flags < 0) return Refuse(EINVAL, ERROR_INVALID_PARAMETER);
  std::string native;
  if (!posix::ToNativePath(filename, native))
    return GetLastError() == ERROR_FILENAME_EXCED_RANGE ? ENAMETOOLONG : ENOENT;
  struct stat st;
  if ((flags & O_ACCMODE) != O_RDONLY && stat(native.c_str(), &st) == 0 &&
      posix::IsReadOnlyMode(st.st_mode) && !S_ISDIR(st.st_mode))
    return Refuse(EACCES, ERROR_ACCESS_DENIED);
  ScopedDescriptor fd(posix::OpenFile(native.c_str(), flags, 0666));
  if (!fd) {
    int err = errno == EISDIR ? EACCES : errno;  // the CRT's answer for a folder
    posix::FailErrno(err, native);
    return err;
  }
  FILE* f = fdopen(fd.get(), stdioMode.c_str());
  if (f == nullptr) return errno;
  fd.release();  // the stream owns it now
  *pFile = f;
  return 0;
}
