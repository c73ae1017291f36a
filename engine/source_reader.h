// Reading a source file for an entry, piece by piece, with failures and the size limit
// accounted in 2048-byte units: every whole 2048-byte unit before a failing read is kept
// (the read is repeated in units from where it began), the unit that takes the total past
// the size limit is counted and not kept, and a read that comes back short or reaches the
// file's size ends the file: a source is opened without sharing, so nothing can write to
// it while it is read.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/deflate_engine.h"
#include "platform/base/scoped_win32.h"
#include "platform/win32.h"

// The unit in which read failures and the size limit are accounted.
constexpr size_t kSourcePieceBytes = 2048;

struct SourceRead {
  uint64_t bytesRead = 0;  // what AddFile counts: also a last piece it does not keep
  uint64_t bytesKept = 0;  // handed on for the entry
  bool complete = false;   // read to its end within the limit
  DWORD error = 0;         // the system's error when a read failed

  // Once the reader finished: how the file's reading ended.
  DeflateOutcome Outcome() const {
    if (complete) return DeflateOutcome::kComplete;
    return error != 0 ? DeflateOutcome::kReadFailed : DeflateOutcome::kCutShort;
  }
};

// Opens a source for exclusive reading. Without a known size the file's
// own is asked, and a file past maxFileBytes is refused. Holds nothing on failure.
ScopedFileHandle OpenSourceFile(const char* path, bool sizeKnown, uint64_t maxFileBytes);

class SourceReader {
 public:
  SourceReader(HANDLE file, uint64_t maxFileBytes) : file_(file), maxFileBytes_(maxFileBytes) {}

  // Reads and keeps up to `size` bytes (a multiple of kSourcePieceBytes) into buffer and
  // returns how many; fewer than asked only once the source ended (finished()). A fill
  // that reaches the file's size finishes it too.
  size_t Fill(unsigned char* buffer, size_t size);

  bool finished() const { return finished_; }
  const SourceRead& result() const { return read_; }

 private:
  bool AtEnd() const;

  HANDLE file_;
  uint64_t maxFileBytes_;
  SourceRead read_;
  bool finished_ = false;
  bool inPieces_ = false;  // a large read failed: the rest goes in 2048-byte reads
};
