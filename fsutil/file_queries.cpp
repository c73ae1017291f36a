// Size, time stamp and writability of one file, and a touch.
#include "fsutil/file_queries.h"

#include "platform/base/scoped_win32.h"
#include "platform/win32.h"

double GetFileLength(const char* path) {
  if (path == nullptr) return 0;
  // Read sharing only: a file that another process is writing reads as 0.
  const ScopedFileHandle file(CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr,
                                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return 0;
  DWORD high = 0;
  SetLastError(ERROR_SUCCESS);
  const DWORD low = GetFileSize(file.get(), &high);
  // A low part with all bits set is also a real size (4294967295 bytes, 8589934591, ...):
  // only the last error tells it from a failure.
  if (low == INVALID_FILE_SIZE && GetLastError() != ERROR_SUCCESS) return 0;
  return static_cast<double>(high) * 4294967296.0 + static_cast<double>(low);
}

int64_t GetFileTimeStamp(const char* path) {
  if (path == nullptr) return 0;
  // What msvcrt's _stat reads (the entry as a search lists it), asked of the system
  // directly: Wine's _stat refuses a name whose last byte is a trail byte 0x5C.
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(path, GetFileExInfoStandard, &data)) return 0;
  if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return 0;
  // FILETIME counts 100 ns units from 1601; whole seconds from 1970, rounded down.
  const int64_t ticks =
      static_cast<int64_t>((static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                           data.ftLastWriteTime.dwLowDateTime);
  const int64_t fromEpoch = ticks - 116444736000000000LL;
  const int64_t seconds = fromEpoch / 10000000;
  return fromEpoch % 10000000 < 0 ? seconds - 1 : seconds;
}

bool TouchFile(const char* path) {
  if (path == nullptr) return false;
  // Clears read-only, hidden, system and archive; a failure shows in the open below.
  SetFileAttributesA(path, FILE_ATTRIBUTE_NORMAL);
  // The open that the C runtime's _utime makes: read and write, any sharing. A folder or a
  // file that cannot be written fails here.
  const ScopedFileHandle file(CreateFileA(path, GENERIC_READ | GENERIC_WRITE,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return false;
  // Now, in whole seconds (FILETIME counts 100 ns units), for access and last write; the
  // creation time stays.
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  ULONGLONG ticks = (static_cast<ULONGLONG>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
  ticks -= ticks % 10000000u;
  now.dwLowDateTime = static_cast<DWORD>(ticks);
  now.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  return SetFileTime(file.get(), nullptr, &now, &now) != 0;
}

bool IsReadOnlyOrMissing(const char* path) {
  if (path == nullptr) return true;
  DWORD attributes = GetFileAttributesA(path);
  return attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}
