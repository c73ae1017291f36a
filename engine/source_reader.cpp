#include "engine/source_reader.h"

#include <algorithm>

#include "platform/services/held_files.h"

namespace {

bool SeekTo(HANDLE file, uint64_t offset) {
  LONG high = static_cast<LONG>(offset >> 32);
  SetLastError(ERROR_SUCCESS);
  DWORD low = SetFilePointer(file, static_cast<LONG>(offset & 0xFFFFFFFFu), &high, FILE_BEGIN);
  return low != INVALID_SET_FILE_POINTER || GetLastError() == ERROR_SUCCESS;
}

}  // namespace

ScopedFileHandle OpenSourceFile(const char* path, bool sizeKnown, uint64_t maxFileBytes) {
  ScopedFileHandle file(
      held_files::Open(path, GENERIC_READ, 0, OPEN_EXISTING, FILE_ATTRIBUTE_READONLY));
  if (!file || sizeKnown) return file;
  LARGE_INTEGER size;
  DWORD error = 0;
  if (!GetFileSizeEx(file.get(), &size)) {
    error = GetLastError();
  } else if (static_cast<uint64_t>(size.QuadPart) > maxFileBytes) {
    error = ERROR_FILE_TOO_LARGE;
  }
  if (error != 0) {
    file.reset();
    SetLastError(error);
  }
  return file;
}

size_t SourceReader::Fill(unsigned char* buffer, size_t size) {
  size_t filled = 0;
  while (!finished_ && filled < size) {
    size_t want = inPieces_ ? std::min(kSourcePieceBytes, size - filled) : size - filled;
    DWORD got = 0;
    if (!ReadFile(file_, buffer + filled, static_cast<DWORD>(want), &got, nullptr)) {
      // Go back to where this read began and go on in pieces, to keep what AddFile keeps.
      if (want > kSourcePieceBytes && SeekTo(file_, read_.bytesRead)) {
        inPieces_ = true;
        continue;
      }
      read_.error = GetLastError();
      finished_ = true;
      break;
    }
    if (got == 0) {
      finished_ = true;
      read_.complete = true;
      break;
    }
    uint64_t room = maxFileBytes_ - read_.bytesRead;
    if (got > room) {
      size_t kept = static_cast<size_t>(room / kSourcePieceBytes * kSourcePieceBytes);
      read_.bytesRead += std::min<uint64_t>(kept + kSourcePieceBytes, got);
      read_.bytesKept += kept;
      filled += kept;
      finished_ = true;
      break;
    }
    read_.bytesRead += got;
    read_.bytesKept += got;
    filled += got;
    if (got < want) {  // the end: the next read would deliver nothing
      finished_ = true;
      read_.complete = true;
    }
  }
  if (!finished_ && filled == size && AtEnd()) {
    finished_ = true;
    read_.complete = true;
  }
  return filled;
}

bool SourceReader::AtEnd() const {
  // Nobody else can write to the source while it is open (no sharing), so a file read up
  // to its size is read to its end: a file of whole pieces ends with its last real piece,
  // not with an empty one read after it.
  LARGE_INTEGER size;
  return GetFileSizeEx(file_, &size) && size.QuadPart > 0 &&
         static_cast<uint64_t>(size.QuadPart) == read_.bytesRead;
}
