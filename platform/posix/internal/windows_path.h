// Inside the POSIX layer: reading an ANSI Windows path the way Windows reads it, without
// touching the disk. Works on the GBK bytes and steps over double-byte characters, so a
// trail byte 0x5C is never taken for a separator.
#pragma once

#include <string>
#include <vector>

#include "platform/posix/win32_types.h"

namespace posix {

struct WindowsPath {
  enum class Root {
    kRelative,       // "a\b": below the current folder
    kDriveRelative,  // "C:a": below the current folder of drive C:
    kRooted,         // "\a": below the root of the current drive
    kDrive,          // "C:\a"
    kUnc,            // "\\server\share\a" (parts[0] and parts[1] are server and share)
  };
  Root root = Root::kRelative;
  char drive = 0;                  // upper-case letter for kDrive / kDriveRelative
  std::vector<std::string> parts;  // folded: no "." left, ".." only at the start of relative forms
  bool trailingSeparator = false;  // the path ended with "\" or "/"
};

// Splits and folds "." and "..", separators ("\" or "/", repeated), and the dots and
// spaces that Windows drops (all trailing dots and spaces of the last name, one trailing
// dot of the other names).
WindowsPath ParseWindowsPath(const char* path);

// Appends parts to base and folds leading ".." of them against base.
void AppendFolded(std::vector<std::string>& base, const std::vector<std::string>& parts);

// "C:\a\b" (kDrive), "\\server\share\a" (kUnc); with a trailing "\" when asked.
std::string ComposeFullPath(char drive, const std::vector<std::string>& parts, bool trailing);

// True when one of the names holds a character that Windows refuses in names
// (control characters, < > : " | ? *).
bool HasInvalidNameCharacter(const WindowsPath& path);

}  // namespace posix
