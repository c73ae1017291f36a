// Folders for extracted entries: a folder and its missing parents.
#include <cstring>

#include "archive/archive_path.h"
#include "archive/unzipper.h"

bool EnsureFolderPath(const char* path) {
  if (path == nullptr || path[0] == '\0') return false;
  DWORD attributes = GetFileAttributesA(path);
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return true;
    SetLastError(ERROR_FILE_EXISTS);  // a file stands where the folder should be
    return false;
  }
  char folder[MAX_PATH];
  if (!CopyPathString(folder, path)) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return false;
  }
  const char* last = LastSeparator(folder);
  if (last != nullptr && last[1] == '\0') {  // "a\b\" is the folder "a\b"
    folder[last - folder] = '\0';
    last = LastSeparator(folder);
  }
  if (folder[0] == '\0') return true;  // "\": the root of the current drive
  if (last == nullptr) {
    // "C:" is a drive, which cannot be created; a bare name is a folder below the current one.
    if (strlen(folder) == 2 && folder[1] == ':') return true;
  } else {
    char separator = *last;
    folder[last - folder] = '\0';
    bool parentReady = folder[0] == '\0' || EnsureFolderPath(folder);
    folder[last - folder] = separator;
    if (!parentReady) return false;
  }
  if (CreateDirectoryA(folder, nullptr)) return true;
  // Someone else may have made it meanwhile.
  DWORD error = GetLastError();
  attributes = GetFileAttributesA(folder);
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return true;
  SetLastError(error);
  return false;
}

bool EnsureParentFolder(const char* filePath) {
  if (filePath == nullptr) return false;
  const char* last = LastSeparator(filePath);
  if (last == nullptr) return false;
  char folder[MAX_PATH];
  if (!CopyPathString(folder, filePath)) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return false;
  }
  folder[last - filePath] = '\0';
  return folder[0] == '\0' || EnsureFolderPath(folder);
}
