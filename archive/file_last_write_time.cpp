#include "archive/entry_time.h"
#include "archive/zipper.h"

bool GetFileLastWriteTime(const char* path, SYSTEMTIME& time, bool toLocal) {
  time = SYSTEMTIME{};
  if (path == nullptr || GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES) return false;
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(path, &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  FindClose(search);
  if (toLocal) return LocalWriteTime(found.ftLastWriteTime, time);
  if (!FileTimeToSystemTime(&found.ftLastWriteTime, &time)) {
    time = SYSTEMTIME{};
    return false;
  }
  return true;
}
