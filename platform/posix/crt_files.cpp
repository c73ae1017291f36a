// CRT file calls that take Windows paths: fopen_s.
#include <cerrno>
#include <string>

#include "platform/posix/crt.h"
#include "platform/posix/native_path.h"
#include "platform/posix/win32_kernel.h"

errno_t fopen_s(FILE** pFile, const char* filename, const char* mode) {
  if (pFile == nullptr) return EINVAL;
  *pFile = nullptr;
  if (filename == nullptr || mode == nullptr) return EINVAL;
  std::string native;
  if (!posix::ToNativePath(filename, native)) return GetLastError() == ERROR_FILENAME_EXCED_RANGE
                                                       ? ENAMETOOLONG
                                                       : ENOENT;
  // "t" (text) and "b" mean nothing to stdio here; "c"/"n" (commit) neither. The CRT's
  // "x" (fail if the file exists) and "e"... stay as glibc reads them.
  std::string m;
  for (const char* p = mode; *p != '\0'; ++p)
    if (*p != 't' && *p != 'c' && *p != 'n' && *p != 'S' && *p != 'R' && *p != 'T' && *p != 'D')
      m.push_back(*p);
  m.push_back('e');  // close on exec
  FILE* f = fopen(native.c_str(), m.c_str());
  if (f == nullptr) return errno;
  *pFile = f;
  return 0;
}
