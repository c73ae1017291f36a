// Atomic replacement with kernel32: a temporary file in the target's folder (so the rename
// stays on one volume), flushed, given the target's attributes, then moved over the target
// with MoveFileExA (replace existing, write through).
#include <windows.h>

#include <string>

#include "platform/atomic_replace.h"
#include "platform/pe/pieces_checksum.h"

namespace {

bool WriteAll(HANDLE file, const uint8_t* data, uint64_t size) {
  while (size > 0) {
    DWORD chunk = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
    DWORD put = 0;
    if (!WriteFile(file, data, chunk, &put, nullptr)) return false;
    if (put == 0) {
      SetLastError(ERROR_DISK_FULL);
      return false;
    }
    data += put;
    size -= put;
  }
  return true;
}

bool WriteZeros(HANDLE file, uint64_t size) {
  static const uint8_t zeros[65536] = {};
  while (size > 0) {
    uint64_t chunk = size < sizeof zeros ? size : sizeof zeros;
    if (!WriteAll(file, zeros, chunk)) return false;
    size -= chunk;
  }
  return true;
}

// The folder part of a full path, found by stepping over double-byte characters so that a
// trail byte 0x5C is not taken for a separator.
std::string FolderOf(const std::string& full) {
  size_t last = std::string::npos;
  for (size_t i = 0; i < full.size(); ++i) {
    if (IsDBCSLeadByte(static_cast<BYTE>(full[i])) && i + 1 < full.size()) {
      ++i;
    } else if (full[i] == '\\' || full[i] == '/') {
      last = i;
    }
  }
  return last == std::string::npos ? std::string(".") : full.substr(0, last);
}

class TemporaryFile {
 public:
  ~TemporaryFile() {
    DWORD saved = GetLastError();
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    if (!path.empty()) DeleteFileA(path.c_str());
    SetLastError(saved);
  }
  HANDLE handle = INVALID_HANDLE_VALUE;
  std::string path;
};

}  // namespace

// Every piece is written from memory here: the sources' bytes are in memory already.
void AllowInKernelCopies(bool) {}

bool ReplaceFileAtomically(const char* path, const pe::ImagePieces& content,
                           const std::vector<const SourceFile*>& /*sources*/) {
  if (path == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  // A checksum left for later is summed first; the bytes are all in memory here.
  if (content.checksumPending()) content.FillChecksum(pe::ChecksumOfPieces(content, content.checksumOffset()));
  char full[MAX_PATH];
  DWORD n = GetFullPathNameA(path, MAX_PATH, full, nullptr);
  if (n == 0 || n >= MAX_PATH) {
    if (n != 0) SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return false;
  }
  DWORD attributes = GetFileAttributesA(full);
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  char tempName[MAX_PATH];
  TemporaryFile temp;
  if (GetTempFileNameA(FolderOf(full).c_str(), "dvr", 0, tempName) == 0) return false;
  temp.path = tempName;
  temp.handle = CreateFileA(tempName, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (temp.handle == INVALID_HANDLE_VALUE) return false;
  for (const pe::ImagePieces::Piece& p : content.pieces()) {
    bool ok = p.data == nullptr ? WriteZeros(temp.handle, p.size) : WriteAll(temp.handle, p.data, p.size);
    if (!ok) return false;
  }
  if (!FlushFileBuffers(temp.handle)) return false;
  HANDLE h = temp.handle;
  temp.handle = INVALID_HANDLE_VALUE;
  if (!CloseHandle(h)) return false;
  // The target's own attributes (archive, hidden, system); read-only targets never get here.
  SetFileAttributesA(tempName, attributes & ~FILE_ATTRIBUTE_READONLY);
  if (!MoveFileExA(tempName, full, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return false;
  temp.path.clear();
  return true;
}
