// CopyFileA and MoveFileA. A copy goes through the kernel (copy_file_range; large
// buffered copies where the file systems cannot). A new target is written in place and
// removed again when the copy fails; an existing one is replaced through a hidden file
// beside it that is renamed into place only when complete, so a failed copy never
// leaves a half-written target nor loses the old one. The copy keeps the source's
// last-write time and permission bits (with them the read-only attribute). Windows
// creates the target with the source's attributes, which refuses a read-only target,
// and a hidden one unless the source is hidden too.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <memory>

#include "platform/base/scoped_posix.h"
#include "platform/posix/internal/attributes_of.h"
#include "platform/posix/internal/case_match.h"
#include "platform/posix/internal/dos_attributes.h"
#include "platform/posix/internal/native_path.h"
#include "platform/posix/internal/open_file.h"
#include "platform/posix/internal/path_translation.h"
#include "platform/posix/internal/share_modes.h"
#include "platform/posix/native.h"
#include "platform/posix/win32_kernel.h"

namespace {

constexpr size_t kBufferedChunk = 1 << 20;
// Smaller copies would pay more for the call than the room taken at once saves.
constexpr off_t kReserveRoomFrom = 1 << 20;

// Removes a file that the copy made unless the copy was committed.
// The path is relative to the folder fd (AT_FDCWD for a plain path).
class Uncommitted {
 public:
  explicit Uncommitted(std::string path, int folderFd = AT_FDCWD)
      : path_(std::move(path)), folderFd_(folderFd) {}
  ~Uncommitted() {
    if (!committed_) unlinkat(folderFd_, path_.c_str(), 0);
  }
  Uncommitted(const Uncommitted&) = delete;
  Uncommitted& operator=(const Uncommitted&) = delete;
  const std::string& path() const { return path_; }
  void commit() { committed_ = true; }

 private:
  std::string path_;
  int folderFd_;
  bool committed_ = false;
};

std::string Join(const std::string& folder, const std::string& name) {
  return folder.empty() ? name : folder == "/" ? "/" + name : folder + "/" + name;
}

std::string TemporaryName(const std::string& folder, const std::string& name) {
  static std::atomic<unsigned> counter{0};
  static const std::string pid = std::to_string(getpid());
  return Join(folder, "." + name + ".~" + pid + "-" + std::to_string(counter++));
}

// The process's file creation mask, read once (umask can only be read by setting it).
mode_t CreationMask() {
  static const mode_t mask = [] {
    mode_t m = umask(022);
    umask(m);
    return m;
  }();
  return mask;
}

bool BufferedCopy(int from, int to) {
  std::unique_ptr<char[]> buffer(new char[kBufferedChunk]);
  for (;;) {
    ssize_t got = read(from, buffer.get(), kBufferedChunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    for (ssize_t done = 0; done < got;) {
      ssize_t n = write(to, buffer.get() + done, static_cast<size_t>(got - done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        if (n == 0) errno = ENOSPC;
        return false;
      }
      done += n;
    }
  }
}

// Copies size bytes (what the source held when it was opened), then stops.
bool CopyData(int from, int to, off_t size) {
  // A large copy's room is taken at once, not block by block as the data comes (a tenth or
  // more off the copy on ext4). A hint only: where it is refused, the copy says what fails.
  if (size >= kReserveRoomFrom) fallocate(to, FALLOC_FL_KEEP_SIZE, 0, size);
  bool first = true;
  for (off_t done = 0; done < size;) {
    ssize_t n = copy_file_range(from, nullptr, to, nullptr, 1 << 30, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      if (first && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP ||
                    errno == EBADF || errno == EPERM))
        return BufferedCopy(from, to);
      return false;
    }
    if (n == 0) return true;
    done += n;
    first = false;
  }
  return true;
}

// The data, then the source's permissions where the creation mask held them back (a
// read-only mode does not stop this descriptor from writing) and its last-write time.
// record: the source's stored hidden and system bits.
bool FillCopy(int from, int to, const struct stat& source, DWORD record) {
  const mode_t mode = source.st_mode & 0777;
  struct timespec times[2] = {{0, UTIME_NOW}, source.st_mtim};
  if (!CopyData(from, to, source.st_size)) return false;
  // The hidden and system record goes along; a file without write access takes it only
  // with the owner's write bit on for the moment.
  const bool opened = record != 0 && (mode & S_IWUSR) == 0 && fchmod(to, mode | S_IWUSR) == 0;
  if (record != 0) posix::StoreAttributesOf(to, record);  // best effort: the data is what counts
  return ((mode & CreationMask()) == 0 && !opened ? true : fchmod(to, mode) == 0) &&
         futimens(to, times) == 0;
}

DWORD CopyError(int err, const std::string& native) {
  return err == ENOSPC || err == EDQUOT ? ERROR_DISK_FULL : posix::ErrorForPath(err, native);
}

// Whether the target exists (its entry in target, links not followed). to, folder and
// name take the entry's own spelling when another case of the name is there. The folder's
// listing answers first: a new target then costs no lookup of its own. *folderFd is the
// folder, open, when its listing answered (see LookUpName), else -1.
bool FindTarget(std::string& to, std::string& folder, std::string& name, struct stat& target,
                int* folderFd) {
  std::string actual;
  *folderFd = -1;
  switch (posix::LookUpName(folder, name, actual, folderFd)) {
    case posix::NameLookup::kAbsent:
      return false;
    case posix::NameLookup::kFound:
      if (fstatat(*folderFd, actual.c_str(), &target, AT_SYMLINK_NOFOLLOW) != 0)
        return false;  // gone meanwhile
      name = actual;
      to = Join(folder, name);
      return true;
    case posix::NameLookup::kUnlisted:
      break;
  }
  *folderFd = -1;
  if (lstat(to.c_str(), &target) == 0) return true;
  if ((errno == ENOENT || errno == ENOTDIR) && posix::MatchCase(to)) {
    posix::SplitNative(to, folder, name);
    return lstat(to.c_str(), &target) == 0;
  }
  return false;
}

enum class NewCopy { kDone, kFailed, kTaken };

// A target that was missing, written in place (relative to its open folder where there
// is one); kTaken when the name appeared meanwhile.
NewCopy CopyToNew(int source, const struct stat& st, DWORD record, const std::string& to,
                  int folderFd, const std::string& name) {
  const int flags = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC;
  const mode_t mode = st.st_mode & 0777;
  ScopedDescriptor copy(folderFd >= 0 ? openat(folderFd, name.c_str(), flags, mode)
                                      : open(to.c_str(), flags, mode));
  if (!copy) {
    if (errno == EEXIST) return NewCopy::kTaken;
    posix::Fail(CopyError(errno, to));
    return NewCopy::kFailed;
  }
  Uncommitted file(folderFd >= 0 ? name : to, folderFd >= 0 ? folderFd : AT_FDCWD);
  if (!FillCopy(source, copy.get(), st, record) || close(copy.release()) != 0) {
    posix::Fail(CopyError(errno, to));
    return NewCopy::kFailed;
  }
  file.commit();
  return NewCopy::kDone;
}

// An existing target, replaced by a complete copy beside it.
bool ReplaceTarget(int source, const struct stat& st, DWORD record, const std::string& folder,
                   const std::string& name, const std::string& to) {
  Uncommitted temporary(TemporaryName(folder, name));
  ScopedDescriptor copy(
      open(temporary.path().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 0777));
  if (!copy || !FillCopy(source, copy.get(), st, record) || close(copy.release()) != 0 ||
      rename(temporary.path().c_str(), to.c_str()) != 0)
    return posix::Fail(CopyError(errno, to));
  temporary.commit();
  return true;
}

}  // namespace

BOOL CopyFileA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName, BOOL bFailIfExists) {
  std::string from, to;
  if (!posix::TranslatePath(lpExistingFileName, from) || !posix::TranslatePath(lpNewFileName, to))
    return FALSE;
  // Exact names first; the case-insensitive match only for what is missing.
  struct stat st;
  ScopedDescriptor source(posix::OpenFile(from.c_str(), O_RDONLY, 0, posix::Devices::kRefused, st));
  if (!source && (errno == ENOENT || errno == ENOTDIR)) {
    const int err = errno;
    if (posix::MatchCase(from))
      source.reset(posix::OpenFile(from.c_str(), O_RDONLY, 0, posix::Devices::kRefused, st));
    else
      errno = err;
  }
  if (!source) return posix::FailErrno(errno, from);
  if (S_ISDIR(st.st_mode)) return posix::Fail(ERROR_ACCESS_DENIED);
  auto claim = posix::ShareClaim::Acquire(st.st_dev, st.st_ino, posix::kAccessRead,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE);
  if (!claim || !posix::AllowedAcrossProcesses(source.get(), posix::kAccessRead,
                                               FILE_SHARE_READ | FILE_SHARE_WRITE))
    return FALSE;
  // The record is read once: it decides on a hidden target and goes into the copy.
  const DWORD record = posix::StoredAttributesOf(source.get());
  const DWORD sourceHiddenSystem = posix::HiddenAndSystemFrom(record, from);

  std::string folder, name;
  posix::SplitNative(to, folder, name);
  struct stat target;
  int folderFd = -1;
  if (!FindTarget(to, folder, name, target, &folderFd)) {
    NewCopy made = CopyToNew(source.get(), st, record, to, folderFd, name);
    if (made == NewCopy::kFailed) return FALSE;
    if (made == NewCopy::kDone) {
      posix::NoteCreated(folder, name);
      return TRUE;
    }
    // Made by someone else since the lookup: from here on it is an existing target.
    if (lstat(to.c_str(), &target) != 0) return posix::FailErrno(errno, to);
  }
  if (S_ISLNK(target.st_mode) && stat(to.c_str(), &target) != 0) target.st_mode = S_IFREG | 0600;
  if (S_ISDIR(target.st_mode) || posix::IsSpecialMode(target.st_mode))
    return posix::Fail(ERROR_ACCESS_DENIED);
  if (bFailIfExists) return posix::Fail(ERROR_FILE_EXISTS);
  if (target.st_dev == st.st_dev && target.st_ino == st.st_ino)
    return posix::Fail(ERROR_SHARING_VIOLATION);
  // A hidden or system target is replaced only by a file that is so too (CREATE_ALWAYS's rule).
  if (posix::IsReadOnlyMode(target.st_mode) ||
      (posix::HiddenAndSystemOf(to) & ~sourceHiddenSystem) != 0)
    return posix::Fail(ERROR_ACCESS_DENIED);
  const DWORD all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  if (!posix::SharingAllows(target.st_dev, target.st_ino,
                            posix::kAccessWrite | posix::kAccessDelete, all) ||
      !posix::AllowedAcrossProcesses(to, posix::kAccessWrite | posix::kAccessDelete, all))
    return FALSE;
  if (!ReplaceTarget(source.get(), st, record, folder, name, to)) return FALSE;
  // The folder changed (a file made and renamed away); its listing did not.
  posix::NoteCreated(folder, name);
  return TRUE;
}

BOOL MoveFileA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName) {
  std::string from, to;
  if (!posix::ToNativePath(lpExistingFileName, from) || !posix::ToNativePath(lpNewFileName, to))
    return FALSE;
  while (from.size() > 1 && from.back() == '/') from.pop_back();
  while (to.size() > 1 && to.back() == '/') to.pop_back();
  struct stat st, target;
  if (lstat(from.c_str(), &st) != 0) return posix::FailErrno(errno, from);
  // Renaming to another case of the same name is allowed; any other existing target is not.
  if (lstat(to.c_str(), &target) == 0 &&
      !(target.st_dev == st.st_dev && target.st_ino == st.st_ino))
    return posix::Fail(ERROR_ALREADY_EXISTS);
  if (!S_ISDIR(st.st_mode) && !S_ISLNK(st.st_mode) &&
      !posix::SharingAllows(st.st_dev, st.st_ino, posix::kAccessDelete,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE))
    return FALSE;
  if (rename(from.c_str(), to.c_str()) == 0) {
    std::string folder, name;
    posix::SplitNative(to, folder, name);
    posix::NoteCreated(folder, name);
    return TRUE;
  }
  if (errno != EXDEV) return posix::FailErrno(errno, to);
  // Across file systems a file moves as copy and delete, as on Windows; a folder cannot.
  if (S_ISDIR(st.st_mode)) return posix::Fail(ERROR_NOT_SAME_DEVICE);
  if (!CopyFileA(lpExistingFileName, lpNewFileName, TRUE)) return FALSE;
  if (unlink(from.c_str()) != 0) return posix::FailErrno(errno, from);
  return TRUE;
}
