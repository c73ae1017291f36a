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
#include "platform/posix/internal/open_file.h"
#include "platform/posix/internal/path_translation.h"
#include "platform/posix/native.h"
#include "platform/posix/win32_kernel.h"

namespace {

// The descriptor's access: write handles read too where the file allows it, so that they
// can hold the advisory locks of the share mode.
int OpenFlags(unsigned access) {
  if (access & posix::kAccessWrite) return O_RDWR;
  return O_RDONLY;
}

// *readable: whether the descriptor can read (and so hold the share mode's locks).
int OpenDescriptor(const std::string& native, unsigned access, int extra, mode_t mode,
                   struct stat& st, bool* readable) {
  *readable = true;
  int fd = posix::OpenFile(native.c_str(), OpenFlags(access) | extra, mode,
                           posix::Devices::kRefused, st);
  if (fd < 0 && errno == EACCES && (access & posix::kAccessWrite) &&
      !(access & posix::kAccessRead)) {
    *readable = false;
    fd = posix::OpenFile(native.c_str(), O_WRONLY | extra, mode, posix::Devices::kRefused, st);
  }
  return fd;
}

// An open that only reads an existing file: the open itself tells whether the entry is there
// and, through its fstat, what it is, so no look at the path comes first. A pipe or device is
// opened without waiting and closed again at once, as any open of the layer does. -1 with
// errno when the open failed (ENOENT: nothing there, in any case).
int OpenForReading(std::string& native, struct stat& st) {
  int fd = posix::OpenEntry(native.c_str(), O_RDONLY, 0, st);
  if (fd < 0 && (errno == ENOENT || errno == ENOTDIR)) {
    const int err = errno;
    if (posix::MatchCase(native)) return posix::OpenEntry(native.c_str(), O_RDONLY, 0, st);
    errno = err;
  }
  return fd;
}

// stat(2) of the entry, its name matched in another case when missing as spelt.
bool StatEntry(std::string& native, struct stat& st) {
  if (stat(native.c_str(), &st) == 0) return true;
  if (errno == ENOENT || errno == ENOTDIR) {
    const int err = errno;
    if (posix::MatchCase(native)) return stat(native.c_str(), &st) == 0;
    errno = err;
  }
  return false;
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
  if (!posix::TranslatePath(lpFileName, native)) return INVALID_HANDLE_VALUE;
  if (dwCreationDisposition < CREATE_NEW || dwCreationDisposition > TRUNCATE_EXISTING) {
    posix::Fail(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  unsigned access = posix::AccessBitsOf(dwDesiredAccess);
  if (dwCreationDisposition == TRUNCATE_EXISTING && !(access & posix::kAccessWrite)) {
    posix::Fail(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  // Only a reading open of a file that may exist can let the open look at the path; the
  // others decide on the entry before anything is opened or made.
  const bool readsOnly =
      !(access & posix::kAccessWrite) &&
      (dwCreationDisposition == OPEN_EXISTING || dwCreationDisposition == OPEN_ALWAYS);
  struct stat st;
  ScopedDescriptor fd;
  bool exists;
  if (readsOnly) {
    fd.reset(OpenForReading(native, st));
    exists = fd.valid();
  } else {
    exists = StatEntry(native, st);
  }
  if (!exists && errno != ENOENT) {
    posix::FailErrno(errno, native);
    return INVALID_HANDLE_VALUE;
  }
  std::string folder, name;
  posix::SplitNative(native, folder, name);
  struct stat opened = st;
  bool readable = true;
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
    if (!fd) {
      fd.reset(S_ISDIR(st.st_mode) ? posix::OpenFile(native.c_str(), O_RDONLY | O_DIRECTORY, 0,
                                                     posix::Devices::kRefused, opened)
                                   : OpenDescriptor(native, fdAccess, 0, 0, opened, &readable));
    }
  } else {
    if (dwCreationDisposition == OPEN_EXISTING || dwCreationDisposition == TRUNCATE_EXISTING) {
      posix::FailErrno(ENOENT, native);
      return INVALID_HANDLE_VALUE;
    }
    fd.reset(OpenDescriptor(native, access | posix::kAccessWrite, O_CREAT | O_EXCL, 0666, opened,
                            &readable));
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
  std::unique_ptr<posix::ShareClaim> claim =
      posix::ShareClaim::Acquire(opened.st_dev, opened.st_ino, access, dwShareMode);
  if (!claim || !posix::LockAcrossProcesses(fd.get(), readable, access, dwShareMode)) {  // 32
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
  const bool readsRegularFile = S_ISREG(opened.st_mode) && !(access & posix::kAccessWrite) &&
                                !Replaces(dwCreationDisposition) && !created;
  auto object = std::make_shared<posix::FileObject>(
      std::move(fd), access, std::move(claim),
      readsRegularFile ? static_cast<long long>(opened.st_size) : -1);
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
