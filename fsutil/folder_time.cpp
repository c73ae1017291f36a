#include "fsutil/folder_time.h"

namespace {

// A folder (or file) opened for its times only; folders open with backup semantics.
class TimeHandle {
 public:
  TimeHandle(const char* path, DWORD access)
      : handle_(CreateFileA(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)) {}
  ~TimeHandle() {
    if (valid()) CloseHandle(handle_);
  }
  TimeHandle(const TimeHandle&) = delete;
  TimeHandle& operator=(const TimeHandle&) = delete;
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

}  // namespace

bool GetLastWriteTime(const char* path, FILETIME* time) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(path, GetFileExInfoStandard, &data)) return false;
  *time = data.ftLastWriteTime;
  return true;
}

bool SetFolderLastWriteTime(const char* folder, const FILETIME& time) {
  TimeHandle handle(folder, FILE_WRITE_ATTRIBUTES);
  return handle.valid() && SetFileTime(handle.get(), nullptr, nullptr, &time) != FALSE;
}

bool CopyFolderLastWriteTime(const char* source, const char* target) {
  FILETIME time;
  return GetLastWriteTime(source, &time) && SetFolderLastWriteTime(target, time);
}
