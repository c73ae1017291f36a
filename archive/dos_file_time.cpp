#include "archive/dos_file_time.h"

#include "platform/base/scoped_win32.h"

bool SetFileTimeFromDos(const char* path, DWORD dosDateTime) {
  const ScopedFileHandle file(
      CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  if (!file) return false;
  FILETIME created;
  FILETIME accessed;
  FILETIME written;
  FILETIME local;
  FILETIME utc;
  return GetFileTime(file.get(), &created, &accessed, &written) &&
         DosDateTimeToFileTime(HIWORD(dosDateTime), LOWORD(dosDateTime), &local) &&
         LocalFileTimeToFileTime(&local, &utc) && SetFileTime(file.get(), &utc, &accessed, &utc);
}
