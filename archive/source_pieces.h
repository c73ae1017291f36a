// Reading a source file for an entry: larger reads than AddFile's 2048-byte loop, with the
// same outcome. Every whole 2048-byte piece before a failing read is kept (the read is
// repeated in pieces from where it began), the piece that takes the total past the size
// limit is counted and not kept, and a read that comes back short ends the file: a source
// is opened without sharing, so nothing can write to it while it is read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "platform/win32.h"

// The piece size of AddFile's loop; failures and the size limit are accounted in it.
constexpr size_t kSourcePieceBytes = 2048;

struct SourceRead {
  uint64_t bytesRead = 0;  // what AddFile counts: also a last piece it does not keep
  uint64_t bytesKept = 0;  // handed to the consumer
  bool complete = false;   // read to its end within the limit
  bool stopped = false;    // the consumer refused bytes
};

// buffer: a multiple of kSourcePieceBytes. keep(data, size) takes the bytes in order and
// returns false to stop.
SourceRead ReadSourcePieces(HANDLE file, unsigned char* buffer, size_t bufferBytes,
                            uint64_t maxFileBytes,
                            const std::function<bool(const unsigned char*, size_t)>& keep);
