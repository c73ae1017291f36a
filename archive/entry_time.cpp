#include "archive/entry_time.h"

bool LocalWriteTime(const FILETIME& utc, SYSTEMTIME& local) {
  local = SYSTEMTIME{};
  FILETIME converted;
  if (!FileTimeToLocalFileTime(&utc, &converted)) return false;
  if (!FileTimeToSystemTime(&converted, &local)) {
    local = SYSTEMTIME{};
    return false;
  }
  return true;
}

void FillEntryTime(const SYSTEMTIME* localTime, tm_zip& out) {
  out = tm_zip{};
  if (localTime == nullptr) {
    out.tm_mon = static_cast<uInt>(-1);
    return;
  }
  const SYSTEMTIME& t = *localTime;
  if (t.wYear < 1980) {
    out.tm_year = 1980;
    out.tm_mday = 1;
    return;
  }
  if (t.wYear > 2107) {
    out.tm_year = 2107;
    out.tm_mon = 11;
    out.tm_mday = 31;
    out.tm_hour = 23;
    out.tm_min = 59;
    out.tm_sec = 58;
    return;
  }
  out.tm_sec = t.wSecond;
  out.tm_min = t.wMinute;
  out.tm_hour = t.wHour;
  out.tm_mday = t.wDay;
  out.tm_mon = t.wMonth - 1u;
  out.tm_year = t.wYear;
}
