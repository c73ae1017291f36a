// File attributes from the POSIX mode and name, and the read-only bit back to the mode.
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/posix/attributes_of.h"
#include "platform/posix/case_match.h"
#include "platform/posix/layer_errors.h"
#include "platform/posix/native_path.h"
#include "platform/posix/win32_kernel.h"

namespace posix {

LinkKind LinkKindOf(const struct stat& lst, int dirfd, const char* name) {
  if (!S_ISLNK(lst.st_mode)) return LinkKind::kNone;
  struct stat target;
  return fstatat(dirfd, name, &target, 0) == 0 && S_ISDIR(target.st_mode) ? LinkKind::kFolder
                                                                           : LinkKind::kFile;
}

DWORD AttributesOf(const struct stat& st, const std::string& name, LinkKind link) {
  DWORD a;
  if (link != LinkKind::kNone) {
    a = FILE_ATTRIBUTE_REPARSE_POINT |
        (link == LinkKind::kFolder ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE);
  } else {
    a = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
    if (IsReadOnlyMode(st.st_mode)) a |= FILE_ATTRIBUTE_READONLY;
  }
  if (IsHiddenName(name)) a |= FILE_ATTRIBUTE_HIDDEN;
  return a;
}

DWORD AttributesOfPath(const std::string& nativePath) {
  struct stat st;
  if (lstat(nativePath.c_str(), &st) != 0) {
    FailErrno(errno, nativePath);
    return INVALID_FILE_ATTRIBUTES;
  }
  std::string path = nativePath;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  std::string folder, name;
  SplitNative(path, folder, name);
  return AttributesOf(st, name, LinkKindOf(st, AT_FDCWD, nativePath.c_str()));
}

}  // namespace posix

DWORD GetFileAttributesA(LPCSTR lpFileName) {
  std::string native;
  if (!posix::ToNativePath(lpFileName, native)) return INVALID_FILE_ATTRIBUTES;
  return posix::AttributesOfPath(native);
}

BOOL SetFileAttributesA(LPCSTR lpFileName, DWORD dwFileAttributes) {
  std::string native;
  if (!posix::ToNativePath(lpFileName, native)) return FALSE;
  struct stat st;
  if (stat(native.c_str(), &st) != 0) return posix::FailErrno(errno, native);
  mode_t mode = st.st_mode & 07777;
  // Read-only takes every write bit away; clearing it gives the owner write access back.
  mode_t wanted = (dwFileAttributes & FILE_ATTRIBUTE_READONLY) ? (mode & ~0222) : (mode | S_IWUSR);
  if (wanted != mode && chmod(native.c_str(), wanted) != 0) return posix::FailErrno(errno, native);
  return TRUE;
}
