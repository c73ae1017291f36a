#include "platform/pe/checksum.h"

namespace pe {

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
    uint64_t local = 0;
    for (uint64_t k = 0; k < run; k += 2) {
      local += static_cast<uint64_t>(data[i + k]) | (static_cast<uint64_t>(data[i + k + 1]) << 8);
    }
    sum_ += local;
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
