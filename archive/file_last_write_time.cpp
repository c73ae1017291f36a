#include "archive/file_last_write_time.h"

#include "archive/entry_time.h"
#include "platform/base/scoped_win32.h"

bool GetFileLastWriteTime(const char* path, SYSTEMTIME& time, bool toLocal) {
  time = SYSTEMTIME{};
  if (path == nullptr || GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES) return false;
  WIN32_FIND_DATAA found;
  {
    // Only the find data is wanted: the search is closed at once.
    ScopedSearchHandle search(FindFirstFileA(path, &found));
    if (!search) return false;
  }
  if (toLocal) return LocalWriteTime(found.ftLastWriteTime, time);
  if (!FileTimeToSystemTime(&found.ftLastWriteTime, &time)) {
    time = SYSTEMTIME{};
    return false;
  }
  return true;
}
