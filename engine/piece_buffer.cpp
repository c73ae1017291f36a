#include "engine/piece_buffer.h"

#include <cstdlib>

#include "engine/piece_deflate.h"

size_t PieceCapacity(uint64_t expectedSize, uint64_t offset) {
  uint64_t left = expectedSize > offset ? expectedSize - offset : 0;
  if (left >= kDeflatePieceBytes) return kDeflatePieceBytes;
  uint64_t rounded = (left / kSourcePieceBytes + 1) * kSourcePieceBytes;
  return rounded < kDeflatePieceBytes ? static_cast<size_t>(rounded) : kDeflatePieceBytes;
}

bool ReadPiece(SourceReader& reader, PieceBuffer& in, size_t& size) {
  size = 0;
  while (size < kDeflatePieceBytes && !reader.finished()) {
    if (size == in.capacity) {
      void* grown = realloc(in.data, kDeflatePieceBytes);
      if (grown == nullptr) return false;
      in.data = static_cast<unsigned char*>(grown);
      in.capacity = kDeflatePieceBytes;
    }
    size += reader.Fill(in.data + size, in.capacity - size);
  }
  return true;
}
