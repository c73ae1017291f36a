// Whole-file reads with kernel32. For an update the file is opened for writing too, so a
// read-only or locked file is refused here, before anything is computed.
#include <windows.h>

#include <new>

#include "platform/services/whole_file.h"

namespace {

class FileHandle {
 public:
  explicit FileHandle(HANDLE h) : h_(h) {}
  ~FileHandle() {
    if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
  }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  HANDLE get() const { return h_; }

 private:
  HANDLE h_;
};

bool Read(const char* path, bool forUpdate, std::vector<uint8_t>& bytes) {
  if (path == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  // Windows refuses to open a read-only file for writing; say so ourselves too, since Wine
  // running as root lets the open through.
  DWORD attributes = GetFileAttributesA(path);
  if (forUpdate && attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  DWORD access = GENERIC_READ | (forUpdate ? GENERIC_WRITE : 0);
  FileHandle file(CreateFileA(path, access, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER size;
  if (!GetFileSizeEx(file.get(), &size)) return false;
  if (size.QuadPart > 0x7FFFFFFF) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
  try {
    bytes.resize(static_cast<size_t>(size.QuadPart));
  } catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
  size_t done = 0;
  while (done < bytes.size()) {
    DWORD chunk = static_cast<DWORD>(bytes.size() - done > (1u << 30) ? (1u << 30) : bytes.size() - done);
    DWORD got = 0;
    if (!ReadFile(file.get(), bytes.data() + done, chunk, &got, nullptr)) return false;
    if (got == 0) break;
    done += got;
  }
  bytes.resize(done);
  return true;
}

}  // namespace

bool ReadWholeFile(const char* path, std::vector<uint8_t>& bytes) { return Read(path, false, bytes); }

bool ReadFileForUpdate(const char* path, std::vector<uint8_t>& bytes) {
  return Read(path, true, bytes);
}
