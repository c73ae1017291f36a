// The time fields of a new entry: local time as minizip turns it into MS-DOS date and time.
#pragma once

#include <minizip/zip.h>

#include "platform/win32.h"

// Local last-write time from a UTC file time (the current time-zone bias, as Windows
// applies it); false when it cannot be converted.
bool LocalWriteTime(const FILETIME& utc, SYSTEMTIME& local);

// Fills the tm_zip fields. Without a time every field is zero and the month -1, which
// minizip stores as MS-DOS date and time 0. Times outside the MS-DOS range (1980 to 2107)
// are held at its ends: minizip would otherwise fold the year into the other fields.
void FillEntryTime(const SYSTEMTIME* localTime, tm_zip& out);
