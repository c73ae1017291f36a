// Inside the POSIX layer: the Windows attributes of a native entry.
#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>

#include "platform/posix/win32_types.h"

namespace posix {

// Folder 0x10 or archive 0x20; read-only 0x01 without the owner's write bit; hidden 0x02
// for a name that begins with "."; reparse point 0x400 for a symbolic link (st describes
// its target, or the link itself when dangling).
DWORD AttributesOf(const struct stat& st, const std::string& name, bool symlink);

inline bool IsReadOnlyMode(mode_t mode) { return (mode & S_IWUSR) == 0; }
inline bool IsHiddenName(std::string_view name) {
  return !name.empty() && name[0] == '.' && name != "." && name != "..";
}

// Attributes of a native path (following links); INVALID_FILE_ATTRIBUTES with the error set.
DWORD AttributesOfPath(const std::string& nativePath);

}  // namespace posix
