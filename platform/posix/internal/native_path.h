// platform/posix/internal/: the layer's implementation. Nothing outside posix/ includes it
// (the services use posix/native.h), and it builds on platform/base/ and platform/pe/, never
// on services/.
// Here: the native names of the layer's paths. ToNativePath, which the services use too, is
// declared in posix/native.h; system code never sees native paths.
#pragma once

#include "platform/posix/native.h"

#include <sys/stat.h>

#include <string>

namespace posix {

// The same, and the entry's own lstat data from the one lookup the case match needs anyway,
// so that a call that looks at the entry walks the path once: *statErrno is 0 when st holds
// the entry, else the errno of its lstat (ENOENT: nothing there, in any case).
bool ToNativePathAndStat(const char* windowsPath, std::string& nativePath, struct stat& st,
                         int* statErrno);

// The native name as the layer hands it out: UTF-8 to GBK, "?" where GBK has no character.
std::string ToAnsiName(const std::string& nativeName);

}  // namespace posix
