#include "engine/piece_deflate.h"

#include <libdeflate.h>

#include <cstdlib>

namespace {

// Where the blocks lie is found by inflating the piece's stream once more (zlib tells the
// bit position of every block boundary); the data inflated goes here and is dropped.
constexpr size_t kScratchBytes = 64 * 1024;
// The empty stored block: up to one byte more for its header bits, and LEN, NLEN.
constexpr size_t kOpenUpBytes = 5;

}  // namespace

PieceDeflater::PieceDeflater() {
  compressor_ = libdeflate_alloc_compressor(kDeflateLevel);
  scratch_ = static_cast<unsigned char*>(malloc(kScratchBytes));
  inflateReady_ = inflateInit2(&inflate_, -MAX_WBITS) == Z_OK;
}

PieceDeflater::~PieceDeflater() {
  if (compressor_ != nullptr) libdeflate_free_compressor(compressor_);
  if (inflateReady_) inflateEnd(&inflate_);
  free(scratch_);
}

bool PieceDeflater::ready() const {
  return compressor_ != nullptr && scratch_ != nullptr && inflateReady_;
}

size_t PieceDeflater::Bound(size_t size) {
  return libdeflate_deflate_compress_bound(nullptr, size) + kOpenUpBytes;
}

size_t PieceDeflater::Deflate(const unsigned char* data, size_t size, bool last, unsigned char* out,
                              size_t room) {
  if (!ready() || room < Bound(size)) return 0;
  size_t written = libdeflate_deflate_compress(compressor_, data, size, out, room - kOpenUpBytes);
  if (written == 0) return 0;
  return last ? written : OpenUp(out, written);
}

size_t PieceDeflater::OpenUp(unsigned char* out, size_t size) {
  if (inflateReset(&inflate_) != Z_OK) return 0;
  inflate_.next_in = out;
  inflate_.avail_in = static_cast<uInt>(size);
  // Bit positions: where the block being read began, and where the final block ends.
  uint64_t blockStart = 0;
  uint64_t finalStart = 0;
  uint64_t end = 0;
  for (bool found = false; !found;) {
    inflate_.next_out = scratch_;
    inflate_.avail_out = static_cast<uInt>(kScratchBytes);
    int result = inflate(&inflate_, Z_BLOCK);
    if (result != Z_OK && result != Z_STREAM_END) return 0;
    // 128: stopped at a block boundary; the low three bits: bits of the last byte taken
    // that are not used yet; 64: the block just ended was the final one.
    int state = inflate_.data_type;
    if (state & 128) {
      uint64_t at = static_cast<uint64_t>(inflate_.next_in - out) * 8 - (state & 7);
      if (state & 64) {
        finalStart = blockStart;
        end = at;
        found = true;
      } else {
        blockStart = at;
      }
    } else if (result == Z_STREAM_END) {
      return 0;  // ended without a boundary seen: not a stream libdeflate writes
    }
  }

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
