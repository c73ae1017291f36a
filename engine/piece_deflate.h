// File data deflated by libdeflate at level 6, whole or in pieces that join into one raw
// deflate stream. libdeflate compresses a whole buffer into a complete stream of its own;
// a piece that is not the last has that stream opened up again: the final-block bit of
// its last block is cleared and an empty stored block (not final) follows it, which ends
// the piece on a byte boundary. The next piece's output then follows directly, and the
// pieces read as one stream, as if deflate had been flushed between them. Each piece is
// deflated without the one before it, so pieces can be deflated on any thread in any
// order and the bytes depend only on the data and the piece size.
#pragma once

#include <cstddef>
#include <cstdint>

struct libdeflate_compressor;

// Files are cut into pieces of this size, whatever the number of threads.
constexpr size_t kDeflatePieceBytes = 1u << 20;
constexpr int kDeflateLevel = 6;

class PieceDeflater {
 public:
  PieceDeflater();
  ~PieceDeflater();
  PieceDeflater(const PieceDeflater&) = delete;
  PieceDeflater& operator=(const PieceDeflater&) = delete;

  // False when the compressor could not be made (no memory).
  bool ready() const;

  // The room an output buffer needs for a piece of `size` bytes.
  static size_t Bound(size_t size);

  // Deflates data[0, size) into out (at least Bound(size) bytes). `last` ends the stream
  // with a final block; otherwise the output ends on a byte boundary with an empty stored
  // block. Returns the output size, 0 when no memory was left.
  size_t Deflate(const unsigned char* data, size_t size, bool last, unsigned char* out,
                 size_t room);

 private:
  // Clears the final-block bit of a complete stream and appends the empty stored block;
  // the new size, 0 when the stream could not be read back.
  static size_t MakeJoinable(unsigned char* out, size_t size);

  libdeflate_compressor* compressor_ = nullptr;
};
