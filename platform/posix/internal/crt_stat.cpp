// _stat64i32 and _utime with the answers of msvcrt, the CRT the win32 build runs on:
// Windows-style modes, a size cut to its low 32 bits (the times of a large file still
// come through), and a time change that needs a writable file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/posix/internal/attributes_of.h"
#include "platform/posix/crt.h"
#include "platform/posix/internal/native_path.h"
#include "platform/posix/win32_kernel.h"

namespace {

bool IsProgramName(const std::string& native) {
  size_t dot = native.find_last_of('.');
  if (dot == std::string::npos || native.find('/', dot) != std::string::npos) return false;
  std::string ext = native.substr(dot);
  for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 0x20 : c);
  return ext == ".exe" || ext == ".com" || ext == ".bat" || ext == ".cmd";
}

int ErrnoOfLastError() {
  DWORD e = GetLastError();
  return e == ERROR_FILENAME_EXCED_RANGE ? ENAMETOOLONG : ENOENT;
}

}  // namespace

int _stat64i32(const char* path, struct _stat64i32* buffer) {
  if (path == nullptr || buffer == nullptr) {
    errno = EINVAL;
    return -1;
  }
  std::string native;
  if (!posix::ToNativePath(path, native)) {
    errno = ErrnoOfLastError();
    return -1;
  }
  struct stat st;
  if (stat(native.c_str(), &st) != 0) return -1;  // errno as stat left it
  memset(buffer, 0, sizeof *buffer);
  unsigned short mode = S_ISDIR(st.st_mode) ? (_S_IFDIR | 0x0040) : _S_IFREG;
  mode |= _S_IREAD;
  if (!posix::IsReadOnlyMode(st.st_mode)) mode |= _S_IWRITE;
  if (!S_ISDIR(st.st_mode) && IsProgramName(native)) mode |= 0x0040;
  mode |= static_cast<unsigned short>(((mode & 0700) >> 3) | ((mode & 0700) >> 6));
  buffer->st_mode = mode;
  buffer->st_dev = buffer->st_rdev = 2;  // drive C:, counted from A: = 0
  buffer->st_nlink = 1;
  buffer->st_size =
      S_ISDIR(st.st_mode)
          ? 0
          : static_cast<long>(static_cast<int32_t>(static_cast<uint32_t>(st.st_size)));
  buffer->st_atime = st.st_atim.tv_sec;
  buffer->st_mtime = st.st_mtim.tv_sec;
  buffer->st_ctime = st.st_ctim.tv_sec;
  return 0;
}

int _utime(const char* filename, struct _utimbuf* times) {
  if (filename == nullptr) {
    errno = EINVAL;
    return -1;
  }
  std::string native;
  if (!posix::ToNativePath(filename, native)) {
    errno = ErrnoOfLastError();
    return -1;
  }
  struct stat st;
  if (stat(native.c_str(), &st) != 0) return -1;
  // The CRT opens the file for writing to set its times: folders and read-only files fail.
  if (S_ISDIR(st.st_mode) || posix::IsReadOnlyMode(st.st_mode)) {
    errno = EACCES;
    return -1;
  }
  struct timespec ts[2];
  if (times == nullptr) {
    // Whole seconds, as the CRT stamps "now".
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    ts[0] = ts[1] = {now.tv_sec, 0};
  } else {
    ts[0] = {static_cast<time_t>(times->actime), 0};
    ts[1] = {static_cast<time_t>(times->modtime), 0};
  }
  return utimensat(AT_FDCWD, native.c_str(), ts, 0);
}

int _getdrive() { return 3; }

int _chdrive(int drive) {
  if (drive == 3) return 0;
  errno = EACCES;
  return -1;
}
