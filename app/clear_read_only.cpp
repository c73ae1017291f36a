#include "app/clear_read_only.h"

#include <string>

#include "fsutil/folder_tree.h"
#include "platform/win32.h"

namespace {

void ClearReadOnly(const std::string& path, DWORD attributes) {
  if (!(attributes & FILE_ATTRIBUTE_READONLY)) return;
  DWORD kept = attributes & ~(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY);
  SetFileAttributesA(path.c_str(), kept ? kept : FILE_ATTRIBUTE_NORMAL);
}

struct FindCloser {
  HANDLE handle;
  ~FindCloser() { FindClose(handle); }
};

void ClearBelow(const std::string& folder) {
  const std::string pattern = folder + "\\*";
  if (pattern.size() >= MAX_PATH) return;
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(pattern.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  FindCloser closer{search};
  do {
    const std::string name = found.cFileName;
    if (name == "." || name == "..") continue;
    const std::string path = folder + "\\" + name;
    ClearReadOnly(path, found.dwFileAttributes);
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
        !(found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
      ClearBelow(path);
    }
  } while (FindNextFileA(search, &found));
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
