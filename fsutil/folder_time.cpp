#include "fsutil/folder_time.h"

#include "platform/base/scoped_win32.h"

bool GetLastWriteTime(const char* path, FILETIME* time) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(path, GetFileExInfoStandard, &data)) return false;
  *time = data.ftLastWriteTime;
  return true;
}

bool SetFolderLastWriteTime(const char* folder, const FILETIME& time) {
  // Opened for its times only; a folder opens with backup semantics.
  const ScopedFileHandle handle(CreateFileA(
      folder, FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  return handle && SetFileTime(handle.get(), nullptr, nullptr, &time) != FALSE;
}

bool CopyFolderLastWriteTime(const char* source, const char* target) {
  FILETIME time;
  return GetLastWriteTime(source, &time) && SetFolderLastWriteTime(target, time);
}
