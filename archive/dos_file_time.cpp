// File times from the MS-DOS date and time of an entry (local time, 2-second steps).
#include "archive/unzipper.h"

bool SetFileTimeFromDos(const char* path, DWORD dosDateTime) {
  HANDLE file =
      CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  FILETIME created;
  FILETIME accessed;
  FILETIME written;
  FILETIME local;
  FILETIME utc;
  bool ok = GetFileTime(file, &created, &accessed, &written) &&
            DosDateTimeToFileTime(HIWORD(dosDateTime), LOWORD(dosDateTime), &local) &&
            LocalFileTimeToFileTime(&local, &utc) && SetFileTime(file, &utc, &accessed, &utc);
  CloseHandle(file);
  return ok;
}
