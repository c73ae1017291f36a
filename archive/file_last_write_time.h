// A file's last-write time as a SYSTEMTIME, local or UTC.
#pragma once

#include "platform/win32.h"

// False, with `time` zeroed, when the file's time cannot be read.
bool GetFileLastWriteTime(const char* path, SYSTEMTIME& time, bool toLocal);
