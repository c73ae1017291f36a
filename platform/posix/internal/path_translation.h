// Inside the POSIX layer: the Windows path of a call to its native form, without the
// case-insensitive match (ToNativePath in native_path.h adds it).
#pragma once

#include <string>

#include "platform/posix/internal/windows_path.h"

namespace posix {

// Longest ANSI path the ANSI calls accept, as Windows applies MAX_PATH to them.
constexpr size_t kMaxAnsiPath = MAX_PATH;

// Checks and converts; false with the Win32 error set (see ToNativePath).
bool TranslatePath(const char* windowsPath, std::string& nativePath);

// The native form of already parsed parts (GBK), for callers that split a path first.
bool NativeFromParsed(const WindowsPath& parsed, std::string& nativePath);

// The current folder's native path split into its GBK names.
bool CurrentFolderNames(std::vector<std::string>& names);

}  // namespace posix
