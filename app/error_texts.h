// English texts for the Windows error codes the run can meet, the same in both builds: a
// Chinese Windows would give FormatMessageA's texts in Chinese and in another code page,
// and the POSIX layer has none, so the run's failure message takes them from here.
#pragma once

#include <string>

#include "platform/win32.h"

// "Access is denied." for 5; an empty text for a code not in the table.
const char* ErrorText(DWORD code);

// The text with its code, "Access is denied. (5)"; a code not in the table prints as its
// number alone, "(4711)".
std::string DescribeError(DWORD code);
