// Creating and removing folders, through Win32 and the CRT. A folder link is removed as a
// folder is, by RemoveDirectoryA: the link goes, its target stays untouched.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/attributes_of.h"
#include "platform/posix/case_match.h"
#include "platform/posix/crt.h"
#include "platform/posix/layer_errors.h"
#include "platform/posix/native_path.h"
#include "platform/posix/win32_kernel.h"

BOOL CreateDirectoryA(LPCSTR lpPathName, LPSECURITY_ATTRIBUTES) {
  std::string native;
  if (!posix::ToNativePath(lpPathName, native)) return FALSE;
  while (native.size() > 1 && native.back() == '/') native.pop_back();
  if (mkdir(native.c_str(), 0777) != 0) {
    int err = errno;
    // Any entry of that name, file or folder, is "already exists"; a missing parent is 3.
    if (err == EEXIST) return posix::Fail(ERROR_ALREADY_EXISTS);
    if (err == ENOENT) return posix::Fail(ERROR_PATH_NOT_FOUND);
    return posix::FailErrno(err, native);
  }
  std::string folder, name;
  posix::SplitNative(native, folder, name);
  posix::NoteCreated(folder, name);
  return TRUE;
}

BOOL RemoveDirectoryA(LPCSTR lpPathName) {
  std::string native;
  if (!posix::ToNativePath(lpPathName, native)) return FALSE;
  while (native.size() > 1 && native.back() == '/') native.pop_back();
  struct stat st;
  if (lstat(native.c_str(), &st) != 0) return posix::FailErrno(errno, native);
  // A folder link goes as the link, whatever its target holds; a file link is no folder.
  switch (posix::LinkKindOf(st, AT_FDCWD, native.c_str())) {
    case posix::LinkKind::kFolder:
      if (unlink(native.c_str()) != 0) return posix::FailErrno(errno, native);
      return TRUE;
    case posix::LinkKind::kFile: return posix::Fail(ERROR_DIRECTORY);
    case posix::LinkKind::kNone: break;
  }
  if (!S_ISDIR(st.st_mode)) return posix::Fail(ERROR_DIRECTORY);
  if (posix::IsReadOnlyMode(st.st_mode)) return posix::Fail(ERROR_ACCESS_DENIED);
  if (rmdir(native.c_str()) != 0) {
    int err = errno;
    if (err == ENOTEMPTY || err == EEXIST) return posix::Fail(ERROR_DIR_NOT_EMPTY);
    return posix::FailErrno(err, native);
  }
  return TRUE;
}

namespace {

// The CRT's errno for the Win32 error a folder call left.
int ErrnoFor(DWORD error) {
  switch (error) {
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS: return EEXIST;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return ENOENT;
    case ERROR_DIR_NOT_EMPTY: return ENOTEMPTY;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION: return EACCES;
    case ERROR_DIRECTORY: return ENOTDIR;
    default: return EINVAL;
  }
}

}  // namespace

int _mkdir(const char* dirname) {
  if (CreateDirectoryA(dirname, nullptr)) return 0;
  errno = ErrnoFor(GetLastError());
  return -1;
}

int _rmdir(const char* dirname) {
  if (RemoveDirectoryA(dirname)) return 0;
  errno = ErrnoFor(GetLastError());
  return -1;
}
