// DeleteFileA: refuses folders, folder links and read-only files (ERROR_ACCESS_DENIED) and
// files that open handles of this process or of another do not share for deletion
// (ERROR_SHARING_VIOLATION). A file link (a dangling one too) goes as the link.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/internal/attributes_of.h"
#include "platform/posix/internal/native_path.h"
#include "platform/posix/internal/share_modes.h"
#include "platform/posix/native.h"
#include "platform/posix/win32_kernel.h"

BOOL DeleteFileA(LPCSTR lpFileName) {
  std::string native;
  struct stat st;
  int statErrno = 0;
  if (!posix::ToNativePathAndStat(lpFileName, native, st, &statErrno)) return FALSE;
  if (statErrno != 0) return posix::FailErrno(statErrno, native);
  const posix::LinkKind link = posix::LinkKindOf(st, AT_FDCWD, native.c_str());
  if (S_ISDIR(st.st_mode) || link == posix::LinkKind::kFolder)
    return posix::Fail(ERROR_ACCESS_DENIED);
  if (link == posix::LinkKind::kNone) {
    if (posix::IsReadOnlyMode(st.st_mode)) return posix::Fail(ERROR_ACCESS_DENIED);
    const DWORD all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    if (!posix::SharingAllows(st.st_dev, st.st_ino, posix::kAccessDelete, all) ||
        !posix::AllowedAcrossProcesses(native, posix::kAccessDelete, all))
      return FALSE;
  }
  if (unlink(native.c_str()) != 0) return posix::FailErrno(errno, native);
  return TRUE;
}
