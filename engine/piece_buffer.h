// A piece of source data as it is read: a malloc'd buffer that starts at the size the
// listing promises and grows to a whole piece when the file turns out larger.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/source_reader.h"

struct PieceBuffer {
  unsigned char* data = nullptr;
  size_t capacity = 0;
};

// The capacity a piece starting at `offset` of a file of `expectedSize` needs: room for
// one read beyond the expected end, so that the end is seen in the same read.
size_t PieceCapacity(uint64_t expectedSize, uint64_t offset);

// Fills the next piece (up to kDeflatePieceBytes) into `in`, growing it as needed; the
// piece's size in `size`. False when the buffer could not grow (no memory).
bool ReadPiece(SourceReader& reader, PieceBuffer& in, size_t& size);
