// Inside the POSIX layer only: turning the Windows paths that system code speaks into
// native UTF-8 paths, and back. Other platform/ code (the PE file access, the zip file
// functions, the version services) uses it; system code never sees native paths.
#pragma once

#include <sys/stat.h>

#include <string>

namespace posix {

// "C:\a\b" and "\a\b" -> "/a/b"; "a\b" -> "a/b" (relative to the process's folder); GBK
// is converted to UTF-8, and a missing component is matched case-insensitively against
// its folder. False (with the Win32 error set: 3 other drive, 53 UNC, 123 bad name,
// 206 too long, 1113 not convertible) when the path has no native form.
bool ToNativePath(const char* windowsPath, std::string& nativePath);

// The same, and the entry's own lstat data from the one lookup the case match needs anyway,
// so that a call that looks at the entry walks the path once: *statErrno is 0 when st holds
// the entry, else the errno of its lstat (ENOENT: nothing there, in any case).
bool ToNativePathAndStat(const char* windowsPath, std::string& nativePath, struct stat& st,
                         int* statErrno);

// The native name as the layer hands it out: UTF-8 to GBK, "?" where GBK has no character.
std::string ToAnsiName(const std::string& nativeName);

// errno of a failed POSIX call to the Win32 code Windows reports for the same situation.
unsigned long Win32ErrorFromErrno(int err);

}  // namespace posix
