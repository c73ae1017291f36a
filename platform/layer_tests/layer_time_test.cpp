// Time conversions: DOS dates, system times, local times.
#include <gtest/gtest.h>

#include "platform/layer_tests/layer_test_util.h"

namespace {

// The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined. The
// result counts 100-nanosecond steps from 1601.
unsigned long long Value(const FILETIME& ft) {
  return (static_cast<unsigned long long>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

TEST(LayerTime, DosDateTimeRoundTrip) {
  struct Case {
    WORD date, time;
  } cases[] = {
      {0x0021, 0x0000},  // 1980-01-01 00:00:00
      {0x5A7C, 0xA5F7},  // 2025-03-28 20:47:46
      {0xFF9F, 0xBF7D},  // 2107-12-31 23:59:58
  };
  // DOS times count in steps of two seconds, so only even seconds such as those above come back
  // unchanged.
  for (const Case& c : cases) {
    FILETIME ft;
    ASSERT_TRUE(DosDateTimeToFileTime(c.date, c.time, &ft)) << c.date;
    WORD date = 0, time = 0;
    ASSERT_TRUE(FileTimeToDosDateTime(&ft, &date, &time));
    EXPECT_EQ(date, c.date);
    EXPECT_EQ(time, c.time);
  }
  FILETIME ft;
  // The bits of 0x5A7C are 45, 3 and 28: 1980 + 45, March, day 28. Those of 0xA5F7 are 20, 47 and
  // 23, the last doubled to 46 seconds.
  ASSERT_TRUE(DosDateTimeToFileTime(0x5A7C, 0xA5F7, &ft));
  SYSTEMTIME st;
  ASSERT_TRUE(FileTimeToSystemTime(&ft, &st));
  EXPECT_EQ(st.wYear, 2025);
  EXPECT_EQ(st.wMonth, 3);
  EXPECT_EQ(st.wDay, 28);
  EXPECT_EQ(st.wDayOfWeek, 5);  // a Friday
  EXPECT_EQ(st.wHour, 20);
  EXPECT_EQ(st.wMinute, 47);
  EXPECT_EQ(st.wSecond, 46);
  // Before 1980 there is no DOS date.
  FILETIME early = {0, 0};
  WORD d, t;
  // A FILETIME of zero is the start of 1601.
  EXPECT_FALSE(FileTimeToDosDateTime(&early, &d, &t));
}

TEST(LayerTime, SystemTimeRoundTrip) {
  // The third field is the day of the week, which the conversion ignores; the day is the fourth,
  // so this is January 2.
  SYSTEMTIME st = {1970, 1, 0, 2, 0, 0, 0, 0};
  FILETIME ft;
  ASSERT_TRUE(SystemTimeToFileTime(&st, &ft));
  // The first number is 1970-01-01 as a FILETIME; one day of 86400 seconds, at 10000000 steps
  // each, is added.
  EXPECT_EQ(Value(ft), 116444736000000000ULL + 86400ULL * 10000000ULL);
  SYSTEMTIME bad = {2023, 13, 0, 1, 0, 0, 0, 0};
  EXPECT_FALSE(SystemTimeToFileTime(&bad, &ft));
  // Windows refuses February 29 of a common year; Wine's conversion rolls it over.
  SYSTEMTIME noLeap = {2023, 2, 0, 29, 0, 0, 0, 0};
  if (!layer_test::UnderWine()) {
    EXPECT_FALSE(SystemTimeToFileTime(&noLeap, &ft));
  }
  SYSTEMTIME leap = {2024, 2, 0, 29, 23, 59, 59, 999};
  ASSERT_TRUE(SystemTimeToFileTime(&leap, &ft));
  SYSTEMTIME back;
  ASSERT_TRUE(FileTimeToSystemTime(&ft, &back));
  EXPECT_EQ(back.wDay, 29);
  EXPECT_EQ(back.wMilliseconds, 999);
}

TEST(LayerTime, LocalTimeIsAFixedBiasAway) {
  FILETIME now, local, back;
  GetSystemTimeAsFileTime(&now);
  EXPECT_GT(Value(now), 133000000000000000ULL);  // after 2022
  ASSERT_TRUE(FileTimeToLocalFileTime(&now, &local));
  ASSERT_TRUE(LocalFileTimeToFileTime(&local, &back));
  // Holds in any time zone, because the same offset is added and taken away again.
  EXPECT_EQ(Value(back), Value(now));
}

}  // namespace
