// Conversions between FILETIME, SYSTEMTIME, local time and DOS dates, on our own civil
// calendar arithmetic so that every FILETIME Windows accepts converts, whatever time_t is.
#include <ctime>

#include "platform/posix/internal/file_time_convert.h"
#include "platform/posix/native.h"
#include "platform/posix/win32_kernel.h"

namespace {

constexpr long long kUnitsPerSecond = 10000000LL;
constexpr long long kUnitsPerDay = 86400LL * kUnitsPerSecond;

// Days from 1601-01-01 to y-m-d (proleptic Gregorian).
long long DaysFrom1601(long long y, unsigned m, unsigned d) {
  y -= m <= 2;
  long long era = (y >= 0 ? y : y - 399) / 400;
  long long yoe = y - era * 400;
  long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  long long daysFrom1970 = era * 146097 + doe - 719468;
  return daysFrom1970 + 134774;  // 1601-01-01 .. 1970-01-01
}

void CivilFromDays(long long days1601, long long& y, unsigned& m, unsigned& d) {
  long long z = days1601 - 134774 + 719468;
  long long era = (z >= 0 ? z : z - 146096) / 146097;
  long long doe = z - era * 146097;
  long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  long long mp = (5 * doy + 2) / 153;
  d = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
  y = yoe + era * 400 + (m <= 2);
}

unsigned DaysInMonth(unsigned y, unsigned m) {
  static const unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return m == 2 && leap ? 29 : days[m - 1];
}

// The current offset of local time from UTC, in FILETIME units: Windows converts with
// today's bias whatever the date being converted.
long long CurrentBias() {
  time_t now = time(nullptr);
  struct tm local;
  if (localtime_r(&now, &local) == nullptr) return 0;
  return static_cast<long long>(local.tm_gmtoff) * kUnitsPerSecond;
}

bool ValidFileTime(long long value) { return value >= 0; }

}  // namespace

void GetSystemTimeAsFileTime(LPFILETIME lpSystemTimeAsFileTime) {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  if (lpSystemTimeAsFileTime != nullptr) *lpSystemTimeAsFileTime = posix::FileTimeFromTimespec(ts);
}

BOOL FileTimeToLocalFileTime(const FILETIME* lpFileTime, LPFILETIME lpLocalFileTime) {
  if (lpFileTime == nullptr || lpLocalFileTime == nullptr)
    return posix::Fail(ERROR_INVALID_PARAMETER);
  long long local = posix::FileTimeValue(*lpFileTime) + CurrentBias();
  if (!ValidFileTime(local)) return posix::Fail(ERROR_INVALID_PARAMETER);
  *lpLocalFileTime = posix::MakeFileTime(local);
  return TRUE;
}

BOOL LocalFileTimeToFileTime(const FILETIME* lpLocalFileTime, LPFILETIME lpFileTime) {
  if (lpFileTime == nullptr || lpLocalFileTime == nullptr)
    return posix::Fail(ERROR_INVALID_PARAMETER);
  long long utc = posix::FileTimeValue(*lpLocalFileTime) - CurrentBias();
  if (!ValidFileTime(utc)) return posix::Fail(ERROR_INVALID_PARAMETER);
  *lpFileTime = posix::MakeFileTime(utc);
  return TRUE;
}

BOOL FileTimeToSystemTime(const FILETIME* lpFileTime, LPSYSTEMTIME lpSystemTime) {
  if (lpFileTime == nullptr || lpSystemTime == nullptr) return posix::Fail(ERROR_INVALID_PARAMETER);
  long long value = posix::FileTimeValue(*lpFileTime);
  if (!ValidFileTime(value)) return posix::Fail(ERROR_INVALID_PARAMETER);
  long long days = value / kUnitsPerDay;
  long long rest = value % kUnitsPerDay;
  long long y;
  unsigned m, d;
  CivilFromDays(days, y, m, d);
  lpSystemTime->wYear = static_cast<WORD>(y);
  lpSystemTime->wMonth = static_cast<WORD>(m);
  lpSystemTime->wDay = static_cast<WORD>(d);
  lpSystemTime->wDayOfWeek = static_cast<WORD>((days + 1) % 7);  // 1601-01-01 was a Monday
  lpSystemTime->wHour = static_cast<WORD>(rest / (3600 * kUnitsPerSecond));
  lpSystemTime->wMinute = static_cast<WORD>(rest / (60 * kUnitsPerSecond) % 60);
  lpSystemTime->wSecond = static_cast<WORD>(rest / kUnitsPerSecond % 60);
  lpSystemTime->wMilliseconds = static_cast<WORD>(rest / 10000 % 1000);
  return TRUE;
}

BOOL SystemTimeToFileTime(const SYSTEMTIME* lpSystemTime, LPFILETIME lpFileTime) {
  if (lpSystemTime == nullptr || lpFileTime == nullptr) return posix::Fail(ERROR_INVALID_PARAMETER);
  const SYSTEMTIME& t = *lpSystemTime;
  if (t.wYear < 1601 || t.wYear > 30827 || t.wMonth < 1 || t.wMonth > 12 || t.wDay < 1 ||
      t.wDay > DaysInMonth(t.wYear, t.wMonth) || t.wHour > 23 || t.wMinute > 59 || t.wSecond > 59 ||
      t.wMilliseconds > 999)
    return posix::Fail(ERROR_INVALID_PARAMETER);
  long long value = DaysFrom1601(t.wYear, t.wMonth, t.wDay) * kUnitsPerDay +
                    ((t.wHour * 60LL + t.wMinute) * 60 + t.wSecond) * kUnitsPerSecond +
                    t.wMilliseconds * 10000LL;
  *lpFileTime = posix::MakeFileTime(value);
  return TRUE;
}

// DOS dates: day in bits 0-4, month 5-8, years since 1980 in 9-15; DOS times: seconds/2
// in bits 0-4, minutes 5-10, hours 11-15. Both are local time, converted as they are.
BOOL DosDateTimeToFileTime(WORD wFatDate, WORD wFatTime, LPFILETIME lpFileTime) {
  SYSTEMTIME t = {};
  t.wYear = static_cast<WORD>(1980 + (wFatDate >> 9));
  t.wMonth = static_cast<WORD>((wFatDate >> 5) & 0x0F);
  t.wDay = static_cast<WORD>(wFatDate & 0x1F);
  t.wHour = static_cast<WORD>(wFatTime >> 11);
  t.wMinute = static_cast<WORD>((wFatTime >> 5) & 0x3F);
  t.wSecond = static_cast<WORD>((wFatTime & 0x1F) * 2);
  return SystemTimeToFileTime(&t, lpFileTime);
}

BOOL FileTimeToDosDateTime(const FILETIME* lpFileTime, WORD* lpFatDate, WORD* lpFatTime) {
  SYSTEMTIME t = {};
  if (!FileTimeToSystemTime(lpFileTime, &t)) return FALSE;
  if (t.wYear < 1980 || t.wYear > 2107) return posix::Fail(ERROR_INVALID_PARAMETER);
  if (lpFatDate != nullptr)
    *lpFatDate = static_cast<WORD>(((t.wYear - 1980) << 9) | (t.wMonth << 5) | t.wDay);
  if (lpFatTime != nullptr)
    *lpFatTime = static_cast<WORD>((t.wHour << 11) | (t.wMinute << 5) | (t.wSecond / 2));
  return TRUE;
}
