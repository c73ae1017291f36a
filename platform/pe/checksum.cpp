#include "platform/pe/checksum.h"

#include <cstring>

namespace pe {

namespace {

// The host's view of eight bytes read from the file as little-endian.
uint64_t LittleEndian(uint64_t v) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  return __builtin_bswap64(v);
#else
  return v;
#endif
}

}  // namespace

void ImageChecksum::AddByte(uint8_t b) {
  bool field = position_ >= checksumOffset_ && position_ < checksumOffset_ + 4;
  if (!field) sum_ += (position_ & 1) ? static_cast<uint64_t>(b) << 8 : b;
  ++position_;
}

void ImageChecksum::Add(const uint8_t* data, size_t size) {
  size_t i = 0;
  // Whole words at even positions in bulk, up to the CheckSum field; the field and odd edges
  // byte by byte. One's-complement folding commutes with addition, so it is done at the end.
  while (i < size) {
    bool atField = position_ + 1 >= checksumOffset_ && position_ < checksumOffset_ + 4;
    uint64_t run = size - i;
    if (position_ < checksumOffset_ && checksumOffset_ - position_ < run) {
      run = checksumOffset_ - position_;
    }
    run &= ~static_cast<uint64_t>(1);
    if ((position_ & 1) || atField || run == 0) {
      AddByte(data[i++]);
      continue;
    }
    // Eight bytes at a time: four little-endian words summed in two 32-bit lanes, emptied
    // before a lane can overflow (16384 steps add at most 16384 * 0x1FFFE < 2^32).
    uint64_t k = 0;
    while (k + 8 <= run) {
      uint64_t lanes = 0;
      for (int step = 0; step < 16384 && k + 8 <= run; ++step, k += 8) {
        uint64_t v;
        std::memcpy(&v, data + i + k, 8);
        v = LittleEndian(v);
        lanes += (v & 0x0000FFFF0000FFFFull) + ((v >> 16) & 0x0000FFFF0000FFFFull);
      }
      sum_ += (lanes & 0xFFFFFFFFull) + (lanes >> 32);
    }
    for (; k < run; k += 2) {
      sum_ += static_cast<uint64_t>(data[i + k]) | (static_cast<uint64_t>(data[i + k + 1]) << 8);
    }
    i += run;
    position_ += run;
  }
}

void ImageChecksum::AddZeros(uint64_t count) { position_ += count; }

uint32_t ImageChecksum::Finish() const {
  uint64_t s = sum_;
  while (s >> 16) s = (s & 0xFFFF) + (s >> 16);
  return static_cast<uint32_t>(s + position_);
}

uint32_t ComputeImageChecksum(const uint8_t* data, size_t size, uint64_t checksumOffset) {
  ImageChecksum sum(checksumOffset);
  sum.Add(data, size);
  return sum.Finish();
}

}  // namespace pe
