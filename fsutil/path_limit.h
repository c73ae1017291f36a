// The length limit of the system's path strings: MAX_PATH bytes with the terminator, the
// size of every path buffer in the system. The file services count differently (UTF-16
// units on Windows, bytes in the POSIX layer), so a double-byte path of more than 259
// bytes but fewer units would pass one build and fail the other; the folder operations
// refuse it themselves, at the step that meets it, in both builds alike.
#pragma once

#include <string>

#include "platform/win32.h"

namespace fsutil_path {

// False, with ERROR_FILENAME_EXCED_RANGE left for GetLastError, for a path too long.
inline bool FitsPathBuffer(const std::string& path) {
  if (path.size() < MAX_PATH) return true;
  SetLastError(ERROR_FILENAME_EXCED_RANGE);
  return false;
}

}  // namespace fsutil_path
