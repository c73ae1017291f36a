// Raw archive files on Windows: the path as given, through CreateFileA, with explicit
// offsets in OVERLAPPED records (synchronous handles).

#include "platform/win32.h"
#include "platform/services/io_loop.h"
#include "platform/services/place_attributes.h"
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
DWORD Chunk(size_t size) { return static_cast<DWORD>(size < (1u << 30) ? size : (1u << 30)); }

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
  HANDLE h =
      CreateFileA(windowsPath, access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    // Wine opens no Unix socket (433, no text); Windows and the layer refuse one with 5.
    if (IsPipeOrSocketAt(windowsPath)) SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  // A pipe is no archive file: Wine opens a Unix pipe for writing without waiting and takes
  // every byte, so the archive would be lost while every write succeeded.
  if (GetFileType(h) == FILE_TYPE_PIPE) {
    CloseHandle(h);
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  return new RawFile{h};
}

bool RawRead(RawFile* file, uint64_t offset, void* buffer, size_t size, size_t* got) {
  uint8_t* const start = static_cast<uint8_t*>(buffer);
  return io_loop::ReadFully(start, size, got, [&](uint8_t* into, size_t most, size_t* n) {
    OVERLAPPED o = At(offset + static_cast<uint64_t>(into - start));
    DWORD read = 0;
    if (!ReadFile(file->handle, into, Chunk(most), &read, &o)) {
      if (GetLastError() != ERROR_HANDLE_EOF) return false;
      read = 0;
    }
    *n = read;
    return true;
  });
}

bool RawWrite(RawFile* file, uint64_t offset, const void* buffer, size_t size) {
  const uint8_t* const start = static_cast<const uint8_t*>(buffer);
  return io_loop::WriteFully(start, size, [&](const uint8_t* from, size_t most, size_t* n) {
    OVERLAPPED o = At(offset + static_cast<uint64_t>(from - start));
    DWORD put = 0;
    if (!WriteFile(file->handle, from, Chunk(most), &put, &o)) return false;
    *n = put;
    return true;
  });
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
