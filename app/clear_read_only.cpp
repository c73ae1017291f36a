#include "app/clear_read_only.h"

#include <string>

#include "fsutil/folder_entries.h"
#include "fsutil/folder_tree.h"
#include "fsutil/link_attributes.h"
#include "platform/win32.h"

namespace {

bool ClearReadOnly(const std::string& path, DWORD attributes) {
  if (!(attributes & FILE_ATTRIBUTE_READONLY)) return false;
  DWORD kept = attributes & ~(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY);
  SetFileAttributesA(path.c_str(), kept ? kept : FILE_ATTRIBUTE_NORMAL);
  return true;
}

// Names that begin with "." are cleared too: read-only, they would keep the tree as well.
bool ClearBelow(const std::string& folder) {
  const std::string pattern = folder + "\\*";
  if (pattern.size() >= MAX_PATH) return false;
  bool cleared = false;
  const auto clear = [&](const WIN32_FIND_DATAA& found) {
    const std::string path = folder + "\\" + found.cFileName;
    cleared = ClearReadOnly(path, found.dwFileAttributes) || cleared;
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
        !IsLinkedFolder(found.dwFileAttributes)) {
      cleared = ClearBelow(path) || cleared;
    }
    return true;
  };
  ReadFolderEntries(pattern.c_str(), SkippedNames::kSelfAndParent, clear);
  return cleared;
}

}  // namespace

bool ClearReadOnlyTree(const char* folder) {
  const DWORD attributes = GetFileAttributesA(folder);
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return false;
  }
  const bool cleared = ClearReadOnly(folder, attributes);
  return ClearBelow(folder) || cleared;
}

void DeleteFolderClearingReadOnly(const char* folder) {
  if (DeleteFolder(folder, nullptr, TRUE)) return;
  if (ClearReadOnlyTree(folder)) DeleteFolder(folder, nullptr, TRUE);
}
