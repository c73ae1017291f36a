#include "platform/services/remove_link.h"

bool RemoveLinkAsLink(const char* path, DWORD attributes) {
  auto remove = [&] {
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? RemoveDirectoryA(path) : DeleteFileA(path);
  };
  if (remove()) return true;
  if ((attributes & FILE_ATTRIBUTE_READONLY) == 0) return false;
  SetFileAttributesA(path, FILE_ATTRIBUTE_NORMAL);
  return remove() != FALSE;
}
