#include "app/run_leftovers.h"

#include "app/clear_read_only.h"
#include "fsutil/link_attributes.h"
#include "platform/win32.h"

namespace {

bool Has(DWORD attributes, DWORD bit) { return (attributes & bit) != 0; }

// A link to a folder goes by RemoveDirectoryA, any other link by DeleteFileA; neither
// enters the link. A read-only link is let go of that bit and tried once more.
bool RemoveLink(const char* path, DWORD attributes) {
  auto remove = [&] {
    return Has(attributes, FILE_ATTRIBUTE_DIRECTORY) ? RemoveDirectoryA(path) : DeleteFileA(path);
  };
  if (remove()) return true;
  if (!Has(attributes, FILE_ATTRIBUTE_READONLY)) return false;
  SetFileAttributesA(path, FILE_ATTRIBUTE_NORMAL);
  return remove() != FALSE;
}

}  // namespace

void RemoveLeftoverFolder(const char* path) {
  const DWORD attributes = GetFileAttributesA(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) return;
  if (IsLink(attributes)) {
    RemoveLink(path, attributes);
  } else if (Has(attributes, FILE_ATTRIBUTE_DIRECTORY)) {
    DeleteFolderClearingReadOnly(path);
  }
}

void RemoveLeftoverFile(const char* path) {
  const DWORD attributes = GetFileAttributesA(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) return;
  if (IsLink(attributes)) {
    RemoveLink(path, attributes);
    return;
  }
  if (Has(attributes, FILE_ATTRIBUTE_DIRECTORY)) return;
  if (DeleteFileA(path) || !Has(attributes, FILE_ATTRIBUTE_READONLY)) return;
  SetFileAttributesA(path, FILE_ATTRIBUTE_NORMAL);
  DeleteFileA(path);
}

void RemoveLinkAt(const char* path) {
  const DWORD attributes = GetFileAttributesA(path);
  if (IsLink(attributes)) RemoveLink(path, attributes);
}
