// Reading, writing, sizes, positions and times of file handles.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/internal/file_object.h"
#include "platform/posix/internal/file_time_convert.h"
#include "platform/posix/internal/native_path.h"
#include "platform/posix/native.h"
#include "platform/posix/win32_kernel.h"

namespace posix {

// Carries out handle-based file calls on POSIX descriptors. Each call first turns its handle into
// a shared FileObject through FileFromHandle, and holding that pointer keeps the object alive
// while its descriptor is in use. Calls that read, write, resize, flush or set times then ask the
// object whether the handle permits it. The file position is the descriptor's own offset, so
// ReadFile, WriteFile, SetFilePointer and SetEndOfFile all work from the same one.
std::shared_ptr<FileObject> FileFromHandle(HANDLE handle) {
  auto file = FindHandleOf<FileObject>(handle);
  if (!file) Fail(ERROR_INVALID_HANDLE);
  return file;
}

}  // namespace posix

using posix::Fail;
using posix::FileFromHandle;

BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead,
              LPDWORD lpNumberOfBytesRead, LPOVERLAPPED lpOverlapped) {
  // Zeroed before the first check, so a refused call does not leave the caller's old count
  // standing.
  if (lpNumberOfBytesRead != nullptr) *lpNumberOfBytesRead = 0;
  auto file = FileFromHandle(hFile);
  if (!file) return FALSE;
  if (lpOverlapped != nullptr) return Fail(ERROR_NOT_SUPPORTED);
  if (!file->canRead()) return Fail(ERROR_ACCESS_DENIED);
  if (lpBuffer == nullptr && nNumberOfBytesToRead > 0) return Fail(ERROR_INVALID_PARAMETER);
  // A file read delivers the whole count unless the end comes first. The first read of a
  // file from its start ends without the read that would say so once it has delivered all
  // the file held when it was opened.
  const long long knownSize = file->SizeForFirstRead();
  DWORD done = 0;
  char* out = static_cast<char*>(lpBuffer);
  // A negative knownSize means no shortcut: read until the request is filled or the end comes.
  // With knownSize 100 and a request for 4096, a first read of 100 ends the loop without a second
  // read. The done == 0 test forces one read even when knownSize is 0, so data added to an empty
  // file since it was opened is still found.
  while (done < nNumberOfBytesToRead && (knownSize < 0 || done < knownSize || done == 0)) {
    ssize_t n = read(file->fd(), out + done, nNumberOfBytesToRead - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Bytes delivered before the error are still reported, since the file position has already
      // moved past them.
      if (lpNumberOfBytesRead != nullptr) *lpNumberOfBytesRead = done;
      return Fail(errno == EISDIR ? ERROR_INVALID_FUNCTION : posix::Win32ErrorFromErrno(errno));
    }
    // The end of the file is a success with a short count, or a count of 0 when nothing was left.
    if (n == 0) break;
    done += static_cast<DWORD>(n);
  }
  if (lpNumberOfBytesRead != nullptr) *lpNumberOfBytesRead = done;
  return TRUE;
}

BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite,
               LPDWORD lpNumberOfBytesWritten, LPOVERLAPPED lpOverlapped) {
  if (lpNumberOfBytesWritten != nullptr) *lpNumberOfBytesWritten = 0;
  auto file = FileFromHandle(hFile);
  if (!file) return FALSE;
  if (lpOverlapped != nullptr) return Fail(ERROR_NOT_SUPPORTED);
  if (!file->canWrite()) return Fail(ERROR_ACCESS_DENIED);
  if (lpBuffer == nullptr && nNumberOfBytesToWrite > 0) return Fail(ERROR_INVALID_PARAMETER);
  DWORD done = 0;
  const char* in = static_cast<const char*>(lpBuffer);
  while (done < nNumberOfBytesToWrite) {
    ssize_t n = write(file->fd(), in + done, nNumberOfBytesToWrite - done);
    if (n < 0 && errno == EINTR) continue;
    // The count asked for is above 0 here, so a result of 0 means no progress; it sets no errno
    // and gets its own error code instead of looping for ever.
    if (n <= 0) {
      if (lpNumberOfBytesWritten != nullptr) *lpNumberOfBytesWritten = done;
      return Fail(n == 0 ? ERROR_DISK_FULL : posix::Win32ErrorFromErrno(errno));
    }
    done += static_cast<DWORD>(n);
  }
  if (lpNumberOfBytesWritten != nullptr) *lpNumberOfBytesWritten = done;
  return TRUE;
}

BOOL GetFileSizeEx(HANDLE hFile, PLARGE_INTEGER lpFileSize) {
  auto file = FileFromHandle(hFile);
  if (!file) return FALSE;
  if (lpFileSize == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  struct stat st;
  if (fstat(file->fd(), &st) != 0) return Fail(posix::Win32ErrorFromErrno(errno));
  // A folder's st_size is a file system detail, so 0 is reported instead.
  lpFileSize->QuadPart = S_ISDIR(st.st_mode) ? 0 : static_cast<LONGLONG>(st.st_size);
  return TRUE;
}

DWORD GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh) {
  LARGE_INTEGER size = {};
  if (!GetFileSizeEx(hFile, &size)) return INVALID_FILE_SIZE;
  // A size of 5 GiB (0x140000000) gives 1 here and 0x40000000 as the return value.
  if (lpFileSizeHigh != nullptr) *lpFileSizeHigh = static_cast<DWORD>(size.QuadPart >> 32);
  // A low part of all ones is a real size: callers tell it from failure by the last error.
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(size.QuadPart & 0xFFFFFFFFu);
}

DWORD SetFilePointer(HANDLE hFile, LONG lDistanceToMove, PLONG lpDistanceToMoveHigh,
                     DWORD dwMoveMethod) {
  auto file = FileFromHandle(hFile);
  if (!file) return INVALID_SET_FILE_POINTER;
  // Comes before the arguments are checked, so even a seek that is then refused counts as a move.
  file->Moved();
  // With a high part, the two halves form one signed 64-bit distance: high -1 and low -10 give
  // -10, while high 0 and low -1 give 4294967295. The low half goes through DWORD so that its sign
  // does not spill into the high half. Without a high part the low one is signed by itself.
  long long distance =
      lpDistanceToMoveHigh != nullptr
          ? static_cast<long long>(
                (static_cast<unsigned long long>(static_cast<DWORD>(*lpDistanceToMoveHigh)) << 32) |
                static_cast<DWORD>(lDistanceToMove))
          : static_cast<long long>(lDistanceToMove);
  int whence = dwMoveMethod == FILE_BEGIN     ? SEEK_SET
               : dwMoveMethod == FILE_CURRENT ? SEEK_CUR
               : dwMoveMethod == FILE_END     ? SEEK_END
                                              : -1;
  if (whence < 0) {
    Fail(ERROR_INVALID_PARAMETER);
    return INVALID_SET_FILE_POINTER;
  }
  // The target is worked out as an absolute offset first, so that one before the start is refused
  // with the position unchanged.
  off_t base = 0;
  if (whence == SEEK_CUR) base = lseek(file->fd(), 0, SEEK_CUR);
  if (whence == SEEK_END) {
    struct stat st;
    base = fstat(file->fd(), &st) == 0 ? st.st_size : -1;
  }
  // A negative base means lseek or fstat failed and errno still holds the reason; base 10 with
  // distance -20 is a negative seek instead.
  if (base < 0 || base + distance < 0) {
    Fail(base < 0 ? posix::Win32ErrorFromErrno(errno) : ERROR_NEGATIVE_SEEK);
    return INVALID_SET_FILE_POINTER;
  }
  off_t at = lseek(file->fd(), static_cast<off_t>(base + distance), SEEK_SET);
  if (at < 0) {
    Fail(posix::Win32ErrorFromErrno(errno));
    return INVALID_SET_FILE_POINTER;
  }
  if (lpDistanceToMoveHigh != nullptr) *lpDistanceToMoveHigh = static_cast<LONG>(at >> 32);
  // Position 0xFFFFFFFF returns the same value as a failure, so the cleared last error marks it as
  // real.
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(at & 0xFFFFFFFF);
}

// Makes the current position the file's size: at 100, a file of 300 bytes is cut to 100; at 500,
// it grows with zeros. The position itself stays.
BOOL SetEndOfFile(HANDLE hFile) {
  auto file = FileFromHandle(hFile);
  if (!file) return FALSE;
  if (!file->canWrite()) return Fail(ERROR_ACCESS_DENIED);
  off_t at = lseek(file->fd(), 0, SEEK_CUR);
  if (at < 0 || ftruncate(file->fd(), at) != 0) return Fail(posix::Win32ErrorFromErrno(errno));
  return TRUE;
}

BOOL FlushFileBuffers(HANDLE hFile) {
  auto file = FileFromHandle(hFile);
  if (!file) return FALSE;
  if (!file->canWrite()) return Fail(ERROR_ACCESS_DENIED);
  // fsync gives EINVAL for a descriptor that cannot be synchronised, which counts as success here.
  if (fsync(file->fd()) != 0 && errno != EINVAL) return Fail(posix::Win32ErrorFromErrno(errno));
  return TRUE;
}

BOOL GetFileTime(HANDLE hFile, LPFILETIME lpCreationTime, LPFILETIME lpLastAccessTime,
                 LPFILETIME lpLastWriteTime) {
  auto file = FileFromHandle(hFile);
  if (!file) return FALSE;
  struct stat st;
  if (fstat(file->fd(), &st) != 0) return Fail(posix::Win32ErrorFromErrno(errno));
  // Taken from the status-change time, as in DescribeEntry, so queries by handle and by path
  // agree.
  if (lpCreationTime != nullptr) *lpCreationTime = posix::FileTimeFromTimespec(st.st_ctim);
  if (lpLastAccessTime != nullptr) *lpLastAccessTime = posix::FileTimeFromTimespec(st.st_atim);
  if (lpLastWriteTime != nullptr) *lpLastWriteTime = posix::FileTimeFromTimespec(st.st_mtim);
  return TRUE;
}

// The creation time is ignored: a call that gives nothing else succeeds and changes no time.
BOOL SetFileTime(HANDLE hFile, const FILETIME*, const FILETIME* lpLastAccessTime,
                 const FILETIME* lpLastWriteTime) {
  auto file = FileFromHandle(hFile);
  if (!file) return FALSE;
  if (!file->canSetTimes()) return Fail(ERROR_ACCESS_DENIED);
  // A null time, or one of zero, leaves that time as it is.
  auto pick = [](const FILETIME* ft) {
    struct timespec ts = {0, UTIME_OMIT};
    if (ft != nullptr && posix::FileTimeValue(*ft) != 0) ts = posix::TimespecFromFileTime(*ft);
    return ts;
  };
  // futimens expects the access time first and the write time second.
  struct timespec times[2] = {pick(lpLastAccessTime), pick(lpLastWriteTime)};
  if (futimens(file->fd(), times) != 0) return Fail(posix::Win32ErrorFromErrno(errno));
  return TRUE;
}
