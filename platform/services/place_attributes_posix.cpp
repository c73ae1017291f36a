// The layer answers as Windows does: a link is a link, a pipe or socket a file that no call
// but DeleteFileA takes.
#include <sys/stat.h>

#include <string>

#include "platform/posix/native.h"
#include "platform/services/place_attributes.h"
#include "platform/services/remove_link.h"

DWORD PlaceAttributes(const char* path) { return GetFileAttributesA(path); }

bool PlaceTaken(const char* path) { return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES; }

bool IsPipeOrSocketAt(const char* path) {
  const DWORD error = GetLastError();
  std::string native;
  struct stat st;
  const bool special = posix::ToNativePath(path, native) && lstat(native.c_str(), &st) == 0 &&
                       (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode));
  SetLastError(error);
  return special;
}

bool RemoveLinkItself(const char* path, DWORD attributes) {
  return RemoveLinkAsLink(path, attributes);
}
