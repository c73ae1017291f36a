// File times from the MS-DOS date and time of an archive entry (local time, 2-second steps).
#pragma once

#include "platform/win32.h"

// Sets creation and last-write time from a local MS-DOS date and time (date high).
bool SetFileTimeFromDos(const char* path, DWORD dosDateTime);
