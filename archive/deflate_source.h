// One source file deflated exactly as CZipper::AddFile has minizip deflate it: raw deflate
// at zlib's default level, window bits 15, memory level 8, default strategy, and the same
// rules for what is read, counted and kept. zlib's output does not depend on how the input
// is cut between calls, so the bytes equal those of the 2048-byte loop; only the reads are
// larger.
#pragma once

#include <cstddef>
#include <cstdint>

#include <zlib.h>

#include "archive/source_pieces.h"

// A piece of compressed output.
struct DeflateBlock {
  unsigned char* data = nullptr;  // malloc'd
  size_t capacity = 0;
  size_t used = 0;
  bool early = false;  // held by a job taken ahead of its turn (the pool's accounting)
};

// Where the compressed bytes go, in order.
class DeflateSink {
 public:
  virtual ~DeflateSink() = default;
  // An empty block for about `expected` more bytes; false when the output is no longer
  // wanted or no memory is left, which ends the file.
  virtual bool Acquire(size_t expected, DeflateBlock& block) = 0;
  // Hands a block over (also the last, partly filled one); the sink owns it from here on.
  virtual void Publish(DeflateBlock& block) = 0;
  // zlib's text-or-binary guess, made from the first deflate block and final from then on;
  // minizip records it as the entry's internal attributes.
  virtual void NoteDataType(int dataType) = 0;
};

struct DeflateOutcome {
  bool opened = false;    // the source could be opened for exclusive reading
  bool complete = false;  // read to its end and deflated in full
  bool stopped = false;         // the sink took no more output: the bytes are cut short
  uint64_t bytesRead = 0;       // what AddFile counts: also a last piece it does not deflate
  uint64_t bytesDeflated = 0;   // the entry's uncompressed size
  uint32_t crc = 0;             // of the deflated bytes
  int dataType = Z_BINARY;
};

// stream: initialised by deflateInit2 with the parameters above (reset here); readBuffer:
// a multiple of kSourcePieceBytes. expectedSize sizes the first block.
DeflateOutcome DeflateSourceFile(const char* path, uint64_t expectedSize, uint64_t maxFileBytes,
                                 z_stream& stream, unsigned char* readBuffer,
                                 size_t readBufferBytes, DeflateSink& sink);

// deflateInit2 with the parameters of minizip's entries.
bool InitEntryDeflate(z_stream& stream);

// A deflate stream with the parameters of minizip's entries, ended on destruction.
class EntryDeflateStream {
 public:
  EntryDeflateStream() { ready_ = InitEntryDeflate(stream_); }
  ~EntryDeflateStream() {
    if (ready_) deflateEnd(&stream_);
  }
  EntryDeflateStream(const EntryDeflateStream&) = delete;
  EntryDeflateStream& operator=(const EntryDeflateStream&) = delete;

  bool ready() const { return ready_; }
  z_stream& stream() { return stream_; }

 private:
  z_stream stream_;
  bool ready_ = false;
};
