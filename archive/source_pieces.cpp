#include "archive/source_pieces.h"

#include <algorithm>

namespace {

bool SeekTo(HANDLE file, uint64_t offset) {
  LONG high = static_cast<LONG>(offset >> 32);
  SetLastError(ERROR_SUCCESS);
  DWORD low = SetFilePointer(file, static_cast<LONG>(offset & 0xFFFFFFFFu), &high, FILE_BEGIN);
  return low != INVALID_SET_FILE_POINTER || GetLastError() == ERROR_SUCCESS;
}

}  // namespace

SourceRead ReadSourcePieces(HANDLE file, unsigned char* buffer, size_t bufferBytes,
                            uint64_t maxFileBytes,
                            const std::function<bool(const unsigned char*, size_t)>& keep) {
  SourceRead out;
  DWORD readSize = static_cast<DWORD>(bufferBytes);
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file, buffer, readSize, &got, nullptr)) {
      // Go back to where this read began and go on in pieces, to keep what AddFile keeps.
      if (readSize > kSourcePieceBytes && SeekTo(file, out.bytesRead)) {
        readSize = static_cast<DWORD>(kSourcePieceBytes);
        continue;
      }
      return out;
    }
    if (got == 0) break;
    size_t kept = got;
    uint64_t room = maxFileBytes - out.bytesRead;
    bool overLimit = got > room;
    if (overLimit) {
      kept = static_cast<size_t>(room / kSourcePieceBytes * kSourcePieceBytes);
      out.bytesRead += std::min<uint64_t>(kept + kSourcePieceBytes, got);
    } else {
      out.bytesRead += got;
    }
    if (kept > 0) {
      if (!keep(buffer, kept)) {
        out.stopped = true;
        return out;
      }
      out.bytesKept += kept;
    }
    if (overLimit) return out;
    if (got < readSize) break;  // the end: the next read would deliver nothing
  }
  out.complete = true;
  return out;
}
