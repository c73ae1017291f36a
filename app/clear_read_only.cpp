#include "app/clear_read_only.h"

#include <string>

#include "fsutil/folder_entries.h"
#include "fsutil/folder_tree.h"
#include "fsutil/link_attributes.h"
#include "platform/win32.h"

namespace {

void ClearReadOnly(const std::string& path, DWORD attributes) {
  if (!(attributes & FILE_ATTRIBUTE_READONLY)) return;
  DWORD kept = attributes & ~(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY);
  SetFileAttributesA(path.c_str(), kept ? kept : FILE_ATTRIBUTE_NORMAL);
}

// Names that begin with "." are cleared too: read-only, they would keep the tree as well.
void ClearBelow(const std::string& folder) {
  const std::string pattern = folder + "\\*";
  if (pattern.size() >= MAX_PATH) return;
  const auto clear = [&](const WIN32_FIND_DATAA& found) {
    const std::string path = folder + "\\" + found.cFileName;
    ClearReadOnly(path, found.dwFileAttributes);
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
        !IsLinkedFolder(found.dwFileAttributes)) {
      ClearBelow(path);
    }
    return true;
  };
  ReadFolderEntries(pattern.c_str(), SkippedNames::kSelfAndParent, clear);
}

}  // namespace

void ClearReadOnlyTree(const char* folder) {
  const DWORD attributes = GetFileAttributesA(folder);
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return;
  ClearReadOnly(folder, attributes);
  ClearBelow(folder);
}

void DeleteFolderClearingReadOnly(const char* folder) {
  if (DeleteFolder(folder, nullptr, TRUE)) return;
  ClearReadOnlyTree(folder);
  DeleteFolder(folder, nullptr, TRUE);
}
