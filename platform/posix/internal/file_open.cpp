// CreateFileA over open(2): Windows dispositions, share modes, the read-only, hidden and
// system rules Windows applies (also to root, whom POSIX permissions do not stop), pipes and
// devices refused at once (never opened blocking), and
// ERROR_ALREADY_EXISTS left after opening an existing file with OPEN_ALWAYS/CREATE_ALWAYS.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/base/scoped_posix.h"
#include "platform/posix/internal/attributes_of.h"
#include "platform/posix/internal/case_match.h"
#include "platform/posix/internal/dos_attributes.h"
#include "platform/posix/internal/file_object.h"
#include "platform/posix/internal/native_path.h"
#include "platform/posix/native.h"
#include "platform/posix/win32_kernel.h"

namespace {

// The descriptor's access: write handles read too where the file allows it, so that they
// can hold the advisory locks of the share mode.
int OpenFlags(unsigned access) {
  if (access & posix::kAccessWrite) return O_RDWR;
  return O_RDONLY;
}

int OpenDescriptor(const std::string& native, unsigned access, int extra, mode_t mode) {
  int fd = posix::OpenFile(native.c_str(), OpenFlags(access) | extra, mode);
  if (fd < 0 && errno == EACCES && (access & posix::kAccessWrite) && !(access & posix::kAccessRead))
    fd = posix::OpenFile(native.c_str(), O_WRONLY | extra, mode);
  return fd;
}

bool Replaces(DWORD disposition) {
  return disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING;
}

// Why Windows would not open the existing file at `native` as asked; ERROR_SUCCESS when it
// would. A folder opens only for reading with backup semantics; pipes and devices never (a
// blocking open could hang); a read-only file is neither written nor replaced; and a file
// replaced by CREATE_ALWAYS must be asked for with the hidden and system bits it has.
DWORD RefusalOfExisting(const struct stat& st, const std::string& native, unsigned access,
                        DWORD disposition, DWORD flagsAndAttributes) {
  if (disposition == CREATE_NEW) return ERROR_FILE_EXISTS;
  const bool writes = (access & posix::kAccessWrite) != 0;
  if (S_ISDIR(st.st_mode)) {
    const bool folderOk = (flagsAndAttributes & FILE_FLAG_BACKUP_SEMANTICS) && !writes &&
                          disposition != CREATE_ALWAYS;
    if (!folderOk) return ERROR_ACCESS_DENIED;
  }
  if (posix::IsSpecialMode(st.st_mode)) return ERROR_ACCESS_DENIED;
  if (posix::IsReadOnlyMode(st.st_mode) && (writes || Replaces(disposition))) {
    return ERROR_ACCESS_DENIED;
  }
  if (disposition == CREATE_ALWAYS &&
      (posix::HiddenAndSystemOf(native) & ~flagsAndAttributes) != 0) {
    return ERROR_ACCESS_DENIED;
  }
  return ERROR_SUCCESS;
}

}  // namespace

HANDLE CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                   LPSECURITY_ATTRIBUTES, DWORD dwCreationDisposition, DWORD dwFlagsAndAttributes,
                   HANDLE) {
  std::string native;
  if (!posix::ToNativePath(lpFileName, native)) return INVALID_HANDLE_VALUE;
  if (dwCreationDisposition < CREATE_NEW || dwCreationDisposition > TRUNCATE_EXISTING) {
    posix::Fail(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  unsigned access = posix::AccessBitsOf(dwDesiredAccess);
  if (dwCreationDisposition == TRUNCATE_EXISTING && !(access & posix::kAccessWrite)) {
    posix::Fail(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  std::string folder, name;
  posix::SplitNative(native, folder, name);

  struct stat st;
  bool exists = stat(native.c_str(), &st) == 0;
  if (!exists && errno != ENOENT) {
    posix::FailErrno(errno, native);
    return INVALID_HANDLE_VALUE;
  }
  ScopedDescriptor fd;
  bool created = false;
  if (exists) {
    const DWORD refusal =
        RefusalOfExisting(st, native, access, dwCreationDisposition, dwFlagsAndAttributes);
    if (refusal != ERROR_SUCCESS) {
      posix::Fail(refusal);
      return INVALID_HANDLE_VALUE;
    }
    const unsigned fdAccess =
        Replaces(dwCreationDisposition) ? (access | posix::kAccessWrite) : access;
    fd.reset(S_ISDIR(st.st_mode) ? posix::OpenFile(native.c_str(), O_RDONLY | O_DIRECTORY)
                                 : OpenDescriptor(native, fdAccess, 0, 0));
  } else {
    if (dwCreationDisposition == OPEN_EXISTING || dwCreationDisposition == TRUNCATE_EXISTING) {
      posix::FailErrno(ENOENT, native);
      return INVALID_HANDLE_VALUE;
    }
    fd.reset(OpenDescriptor(native, access | posix::kAccessWrite, O_CREAT | O_EXCL, 0666));
    created = fd.valid();
  }
  if (!fd) {
    posix::FailErrno(errno, native);
    return INVALID_HANDLE_VALUE;
  }

  // A file that this call made goes again when the call fails after all.
  const auto abandon = [&] {
    fd.reset();
    if (created) unlink(native.c_str());
  };
  struct stat opened;
  if (fstat(fd.get(), &opened) != 0) {
    const int err = errno;
    abandon();
    posix::FailErrno(err, native);
    return INVALID_HANDLE_VALUE;
  }
  std::unique_ptr<posix::ShareClaim> claim =
      posix::ShareClaim::Acquire(opened.st_dev, opened.st_ino, access, dwShareMode);
  if (!claim || !posix::LockAcrossProcesses(fd.get(), access, dwShareMode)) {  // 32 is set
    abandon();
    return INVALID_HANDLE_VALUE;
  }
  // A new or replaced file takes the hidden and system bits asked for; where they cannot be
  // kept, the call fails as on a medium that cannot be written.
  const DWORD stored = dwFlagsAndAttributes & posix::kStoredAttributes;
  if ((created || (exists && dwCreationDisposition == CREATE_ALWAYS)) &&
      stored != posix::StoredAttributesOf(fd.get()) &&
      !posix::StoreAttributesOf(fd.get(), stored)) {
    const DWORD error = errno == ENOTSUP ? ERROR_WRITE_PROTECT : posix::ErrorForPath(errno, native);
    abandon();
    posix::Fail(error);
    return INVALID_HANDLE_VALUE;
  }
  if (exists &&
      (dwCreationDisposition == CREATE_ALWAYS || dwCreationDisposition == TRUNCATE_EXISTING) &&
      ftruncate(fd.get(), 0) != 0) {
    posix::FailErrno(errno, native);
    return INVALID_HANDLE_VALUE;
  }
  if (created) {
    if (dwFlagsAndAttributes & FILE_ATTRIBUTE_READONLY) fchmod(fd.get(), opened.st_mode & 07555);
    posix::NoteCreated(folder, name);
  }
  auto object = std::make_shared<posix::FileObject>(std::move(fd), access, std::move(claim));
  HANDLE h = posix::AddHandle(object);
  if (h == nullptr) {
    posix::Fail(ERROR_TOO_MANY_OPEN_FILES);  // the object closes the descriptor
    return INVALID_HANDLE_VALUE;
  }
  SetLastError(
      exists && (dwCreationDisposition == OPEN_ALWAYS || dwCreationDisposition == CREATE_ALWAYS)
          ? ERROR_ALREADY_EXISTS
          : ERROR_SUCCESS);
  return h;
}
