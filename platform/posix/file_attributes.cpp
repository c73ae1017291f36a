// File attributes from the POSIX mode and name, and the read-only bit back to the mode.
#include <sys/stat.h>

#include <cerrno>

#include "platform/posix/attributes_of.h"
#include "platform/posix/case_match.h"
#include "platform/posix/layer_errors.h"
#include "platform/posix/native_path.h"
#include "platform/posix/win32_kernel.h"

namespace posix {

DWORD AttributesOf(const struct stat& st, const std::string& name, bool symlink) {
  DWORD a = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
  if (IsReadOnlyMode(st.st_mode)) a |= FILE_ATTRIBUTE_READONLY;
  if (IsHiddenName(name)) a |= FILE_ATTRIBUTE_HIDDEN;
  if (symlink) a |= FILE_ATTRIBUTE_REPARSE_POINT;
  return a;
}

DWORD AttributesOfPath(const std::string& nativePath) {
  struct stat st;
  bool link = false;
  if (lstat(nativePath.c_str(), &st) != 0) {
    FailErrno(errno, nativePath);
    return INVALID_FILE_ATTRIBUTES;
  }
  if (S_ISLNK(st.st_mode)) {
    link = true;
    struct stat target;
    if (stat(nativePath.c_str(), &target) == 0) st = target;
  }
  std::string path = nativePath;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  std::string folder, name;
  SplitNative(path, folder, name);
  return AttributesOf(st, name, link);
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
