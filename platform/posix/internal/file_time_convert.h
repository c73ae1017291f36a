// Inside the POSIX layer: FILETIME (100 ns units since 1601-01-01 UTC) and POSIX times.
#pragma once

#include <ctime>

#include "platform/posix/win32_types.h"

namespace posix {

constexpr long long kUnixEpochInFileTime = 116444736000000000LL;  // 1970-01-01 as FILETIME

inline long long FileTimeValue(const FILETIME& ft) {
  return static_cast<long long>((static_cast<unsigned long long>(ft.dwHighDateTime) << 32) |
                                ft.dwLowDateTime);
}

inline FILETIME MakeFileTime(long long value) {
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(static_cast<unsigned long long>(value) & 0xFFFFFFFFu);
  ft.dwHighDateTime = static_cast<DWORD>(static_cast<unsigned long long>(value) >> 32);
  return ft;
}

inline FILETIME FileTimeFromTimespec(const struct timespec& ts) {
  return MakeFileTime(kUnixEpochInFileTime + static_cast<long long>(ts.tv_sec) * 10000000LL +
                      ts.tv_nsec / 100);
}

inline struct timespec TimespecFromFileTime(const FILETIME& ft) {
  long long units = FileTimeValue(ft) - kUnixEpochInFileTime;
  struct timespec ts;
  long long sec = units / 10000000LL;
  long long rest = units % 10000000LL;
  if (rest < 0) {
    rest += 10000000LL;
    --sec;
  }
  ts.tv_sec = static_cast<time_t>(sec);
  ts.tv_nsec = static_cast<long>(rest * 100);
  return ts;
}

}  // namespace posix
