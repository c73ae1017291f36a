// Absolute paths built from the current directory in a MAX_PATH buffer.
#pragma once

#include "platform/win32.h"

// Zero-fills `buffer`, reads the current directory into it and appends `suffix` whole.
// False, with the buffer left empty, when the directory cannot be read or it and the
// suffix do not fit in MAX_PATH - 1 characters: nothing is ever written past the buffer.
bool CurrentDirectoryPlus(const char* suffix, char (&buffer)[MAX_PATH]);
