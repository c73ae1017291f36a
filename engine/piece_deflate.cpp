#include "engine/piece_deflate.h"

#include <libdeflate.h>

#include "engine/final_block.h"

namespace {

// The empty stored block: up to one byte more for its header bits, and LEN, NLEN.
constexpr size_t kMakeJoinableBytes = 5;

}  // namespace

PieceDeflater::PieceDeflater() { compressor_ = libdeflate_alloc_compressor(kDeflateLevel); }

PieceDeflater::~PieceDeflater() {
  if (compressor_ != nullptr) libdeflate_free_compressor(compressor_);
}

bool PieceDeflater::ready() const { return compressor_ != nullptr; }

size_t PieceDeflater::Bound(size_t size) {
  return libdeflate_deflate_compress_bound(nullptr, size) + kMakeJoinableBytes;
}

size_t PieceDeflater::Deflate(const unsigned char* data, size_t size, bool last, unsigned char* out,
                              size_t room) {
  if (!ready() || room < Bound(size)) return 0;
  size_t written =
      libdeflate_deflate_compress(compressor_, data, size, out, room - kMakeJoinableBytes);
  if (written == 0) return 0;
  return last ? written : MakeJoinable(out, written);
}

size_t PieceDeflater::MakeJoinable(unsigned char* out, size_t size) {
  FinalBlockBits final;
  if (!FindFinalBlock(out, size, &final)) return 0;
  const uint64_t finalStart = final.start;
  const uint64_t end = final.end;
  out[finalStart >> 3] &= static_cast<unsigned char>(~(1u << (finalStart & 7)));
  // Three zero bits (a stored block, not final) from `end` on, then zeros to the byte
  // boundary, then LEN 0 and NLEN 0xFFFF.
  size_t first = static_cast<size_t>(end >> 3);
  size_t aligned = static_cast<size_t>((end + 3 + 7) >> 3);
  if (first < size) {
    out[first] &= static_cast<unsigned char>((1u << (end & 7)) - 1);
  } else {
    out[first] = 0;
  }
  for (size_t i = first + 1; i < aligned; ++i) out[i] = 0;
  out[aligned] = 0x00;
  out[aligned + 1] = 0x00;
  out[aligned + 2] = 0xFF;
  out[aligned + 3] = 0xFF;
  return aligned + 4;
}
