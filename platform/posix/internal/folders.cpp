// Creating and removing folders, through Win32 and the CRT. A folder link is removed as a
// folder is, by RemoveDirectoryA: the link goes, its target stays untouched.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/posix/internal/attributes_of.h"
#include "platform/posix/internal/case_match.h"
#include "platform/posix/internal/dos_attributes.h"
#include "platform/posix/crt.h"
#include "platform/posix/native.h"
#include "platform/posix/internal/native_path.h"
#include "platform/posix/win32_kernel.h"
#include "platform/base/scoped_posix.h"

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

namespace {

// Whether the folder (its lstat data) is the process's current folder.
bool IsCurrentFolder(const struct stat& folder) {
  struct stat here;
  return stat(".", &here) == 0 && here.st_dev == folder.st_dev && here.st_ino == folder.st_ino;
}

// How far above the process's current folder a folder lies: 0 for the current folder
// itself, 1 for its parent, ...; -1 when it is not on the way up from it.
int LevelAboveCurrentFolder(const struct stat& folder) {
  ScopedDescriptor fd(open(".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  for (int level = 0; fd; ++level) {
    struct stat here;
    if (fstat(fd.get(), &here) != 0) break;
    if (here.st_dev == folder.st_dev && here.st_ino == folder.st_ino) return level;
    ScopedDescriptor up(openat(fd.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct stat parent;
    const bool top = !up || fstat(up.get(), &parent) != 0 ||
                     (parent.st_dev == here.st_dev && parent.st_ino == here.st_ino);
    fd = std::move(up);
    if (top) break;
  }
  return -1;
}

}  // namespace

BOOL RemoveDirectoryA(LPCSTR lpPathName) {
  std::string native;
  struct stat st;
  int statErrno = 0;
  if (!posix::ToNativePathAndStat(lpPathName, native, st, &statErrno)) return FALSE;
  // A trailing separator would have followed a link: the entry itself is looked at again.
  if (native.size() > 1 && native.back() == '/') {
    while (native.size() > 1 && native.back() == '/') native.pop_back();
    statErrno = lstat(native.c_str(), &st) == 0 ? 0 : errno;
  }
  if (statErrno != 0) return posix::FailErrno(statErrno, native);
  // A folder link goes as the link, whatever its target holds; a file link is no folder.
  switch (posix::LinkKindOf(st, AT_FDCWD, native.c_str())) {
    case posix::LinkKind::kFolder:
      if (unlink(native.c_str()) != 0) return posix::FailErrno(errno, native);
      return TRUE;
    case posix::LinkKind::kFile:
      return posix::Fail(ERROR_DIRECTORY);
    case posix::LinkKind::kNone:
      break;
  }
  if (!S_ISDIR(st.st_mode)) return posix::Fail(ERROR_DIRECTORY);
  // A read-only folder cannot be removed itself (its content can), as on Windows.
  if (posix::IsReadOnlyMode(st.st_mode) ||
      (posix::StoredFolderAttributes(native.c_str()) & FILE_ATTRIBUTE_READONLY) != 0) {
    return posix::Fail(ERROR_ACCESS_DENIED);
  }
  // Windows holds the current folder open: it cannot go (32), and the folders above it
  // hold it, so they are not empty (145). Removed here, every relative path would fail.
  // A folder above it holds it here too, so rmdir refuses it; only where rmdir fails for
  // another reason is the way up walked, for the answer Windows gives.
  if (IsCurrentFolder(st)) return posix::Fail(ERROR_SHARING_VIOLATION);
  if (rmdir(native.c_str()) != 0) {
    int err = errno;
    if (err == ENOTEMPTY || err == EEXIST || LevelAboveCurrentFolder(st) > 0)
      return posix::Fail(ERROR_DIR_NOT_EMPTY);
    return posix::FailErrno(err, native);
  }
  return TRUE;
}

namespace {

// The CRT's errno for the Win32 error a folder call left.
int ErrnoFor(DWORD error) {
  switch (error) {
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS:
      return EEXIST;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return ENOENT;
    case ERROR_DIR_NOT_EMPTY:
      return ENOTEMPTY;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
      return EACCES;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    default:
      return EINVAL;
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
