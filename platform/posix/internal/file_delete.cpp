// DeleteFileA: refuses folders, folder links and read-only files (ERROR_ACCESS_DENIED) and
// files that open handles of this process or of another do not share for deletion
// (ERROR_SHARING_VIOLATION). A file link (a dangling one too) goes as the link.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/base/scoped_posix.h"
#include "platform/posix/internal/attributes_of.h"
#include "platform/posix/internal/case_match.h"
#include "platform/posix/internal/native_path.h"
#include "platform/posix/internal/path_translation.h"
#include "platform/posix/internal/share_modes.h"
#include "platform/posix/native.h"
#include "platform/posix/win32_kernel.h"

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

BOOL Unlink(const std::string& native) {
  if (unlink(native.c_str()) != 0) return posix::FailErrno(errno, native);
  return TRUE;
}

// The checks for a file that is no link, and its removal; `allowedAcrossProcesses` asks other
// processes' locks, through an open descriptor where there is one.
template <class AllowedAcrossProcesses>
BOOL DeleteAfterChecks(const std::string& native, const struct stat& st,
                       AllowedAcrossProcesses allowedAcrossProcesses) {
  if (posix::IsReadOnlyMode(st.st_mode)) return posix::Fail(ERROR_ACCESS_DENIED);
  if (!posix::SharingAllows(st.st_dev, st.st_ino, posix::kAccessDelete, kShareAll) ||
      !allowedAcrossProcesses())
    return FALSE;
  return Unlink(native);
}

}  // namespace

BOOL DeleteFileA(LPCSTR lpFileName) {
  std::string native;
  if (!posix::TranslatePath(lpFileName, native)) return FALSE;
  struct stat st;
  {
    // Mostly a regular file spelt as it is: the one open that other processes' locks are
    // looked at through tells what it is too, with no lookup of the path before it.
    const ScopedDescriptor fd(
        open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
    if (fd && fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode))
      return DeleteAfterChecks(native, st, [&] {
        return posix::AllowedAcrossProcesses(fd.get(), posix::kAccessDelete, kShareAll);
      });
  }
  // Anything else: a link, a folder, another case of the name, or no right to read.
  int statErrno = lstat(native.c_str(), &st) == 0 ? 0 : errno;
  if ((statErrno == ENOENT || statErrno == ENOTDIR) && posix::MatchCase(native))
    statErrno = lstat(native.c_str(), &st) == 0 ? 0 : errno;
  if (statErrno != 0) return posix::FailErrno(statErrno, native);
  const posix::LinkKind link = posix::LinkKindOf(st, AT_FDCWD, native.c_str());
  if (S_ISDIR(st.st_mode) || link == posix::LinkKind::kFolder)
    return posix::Fail(ERROR_ACCESS_DENIED);
  if (link != posix::LinkKind::kNone) return Unlink(native);  // the link goes, not its target
  return DeleteAfterChecks(native, st, [&] {
    return posix::AllowedAcrossProcesses(native, posix::kAccessDelete, kShareAll);
  });
}
