// Raw archive files on Windows: the path as given, through CreateFileA, with explicit
// offsets in OVERLAPPED records (synchronous handles).

#include "platform/win32.h"
#include "platform/services/zip_io.h"
#include "platform/services/zip_raw_file.h"

namespace zipio {

struct RawFile {
  HANDLE handle;
};

namespace {

OVERLAPPED At(uint64_t offset) {
  OVERLAPPED o = {};
  o.Offset = static_cast<DWORD>(offset);
  o.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return o;
}

// Keeps each call well inside a DWORD.
constexpr size_t kMaxChunk = 1u << 30;

}  // namespace

RawFile* RawOpen(const char* windowsPath, RawMode mode) {
  DWORD access = GENERIC_READ;
  DWORD share = FILE_SHARE_READ;
  DWORD disposition = OPEN_EXISTING;
  if (mode == RawMode::Read) {
    share |= FILE_SHARE_WRITE;
  } else {
    access |= GENERIC_WRITE;
    if (mode == RawMode::Create) disposition = CREATE_ALWAYS;
  }
  HANDLE h = CreateFileA(windowsPath, access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE) return nullptr;
  return new RawFile{h};
}

bool RawRead(RawFile* file, uint64_t offset, void* buffer, size_t size, size_t* got) {
  *got = 0;
  char* out = static_cast<char*>(buffer);
  while (*got < size) {
    size_t want = size - *got < kMaxChunk ? size - *got : kMaxChunk;
    OVERLAPPED o = At(offset + *got);
    DWORD n = 0;
    if (!ReadFile(file->handle, out + *got, static_cast<DWORD>(want), &n, &o)) {
      if (GetLastError() == ERROR_HANDLE_EOF) break;
      return false;
    }
    if (n == 0) break;
    *got += n;
  }
  return true;
}

bool RawWrite(RawFile* file, uint64_t offset, const void* buffer, size_t size) {
  const char* in = static_cast<const char*>(buffer);
  size_t done = 0;
  while (done < size) {
    size_t want = size - done < kMaxChunk ? size - done : kMaxChunk;
    OVERLAPPED o = At(offset + done);
    DWORD n = 0;
    if (!WriteFile(file->handle, in + done, static_cast<DWORD>(want), &n, &o)) return false;
    if (n == 0) {
      SetLastError(ERROR_DISK_FULL);
      return false;
    }
    done += n;
  }
  return true;
}

bool RawSize(RawFile* file, uint64_t* size) {
  LARGE_INTEGER s;
  if (!GetFileSizeEx(file->handle, &s)) return false;
  *size = static_cast<uint64_t>(s.QuadPart);
  return true;
}

bool RawClose(RawFile* file) {
  bool ok = CloseHandle(file->handle) != 0;
  delete file;
  return ok;
}

}  // namespace zipio
