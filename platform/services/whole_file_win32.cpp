// Whole-file reads with kernel32. For an update the file is opened for writing too, so a
// read-only or locked file is refused here, before anything is computed.
#include <windows.h>

#include "platform/base/scoped_win32.h"
#include "platform/services/io_loop.h"
#include "platform/services/whole_file.h"

namespace {

bool Read(const char* path, bool forUpdate, std::vector<uint8_t>& bytes) {
  if (path == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  // A file with the read-only attribute is never opened for an update, whoever runs us:
  // the attribute decides, not the rights of the account the open is tried with.
  DWORD attributes = GetFileAttributesA(path);
  if (forUpdate && attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & FILE_ATTRIBUTE_READONLY)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  DWORD access = GENERIC_READ | (forUpdate ? GENERIC_WRITE : 0);
  const ScopedFileHandle file(CreateFileA(path, access, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                          FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return false;
  LARGE_INTEGER size;
  if (!GetFileSizeEx(file.get(), &size)) return false;
  if (size.QuadPart > 0x7FFFFFFF) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
  return io_loop::ReadWhole(
      static_cast<size_t>(size.QuadPart), bytes, [&](uint8_t* into, size_t most, size_t* got) {
        DWORD n = 0;
        const DWORD chunk = static_cast<DWORD>(most > (1u << 30) ? (1u << 30) : most);
        if (!ReadFile(file.get(), into, chunk, &n, nullptr)) return false;
        *got = n;
        return true;
      });
}

}  // namespace

bool ReadWholeFile(const char* path, std::vector<uint8_t>& bytes) {
  return Read(path, false, bytes);
}

bool ReadFileForUpdate(const char* path, std::vector<uint8_t>& bytes) {
  return Read(path, true, bytes);
}
