// The one header through which system code reaches the platform. System code is written
// against the Win32 and C runtime names as Windows spells them; on Windows they come from
// <windows.h> and the CRT, elsewhere from our own declarations over POSIX (platform/posix).
// Include this instead of <windows.h>. Nothing outside platform/ tests _WIN32.
#pragma once

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <winver.h>
#include <direct.h>
#include <io.h>
#include <mbstring.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/utime.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#else
#include "platform/posix/win32_types.h"
#include "platform/posix/win32_kernel.h"
#include "platform/posix/win32_user.h"
#include "platform/posix/win32_version.h"
#include "platform/posix/crt.h"
#endif
