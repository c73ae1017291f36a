// The PE image checksum (the optional header's CheckSum): a 16-bit one's-complement sum of the
// file taken in little-endian words, with the CheckSum field itself counted as zero, plus the
// file length. Fed piece by piece, so a file assembled from parts is summed without joining
// them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pe {

class ImageChecksum {
 public:
  // `checksumOffset` is the file offset of the CheckSum field, whose bytes are skipped.
  explicit ImageChecksum(uint64_t checksumOffset) : checksumOffset_(checksumOffset) {}
  void Add(const uint8_t* data, size_t size);
  void AddZeros(uint64_t count);
  uint32_t Finish() const;  // uses the number of bytes added as the file length

 private:
  void AddByte(uint8_t b);
  uint64_t checksumOffset_;
  uint64_t position_ = 0;
  uint64_t sum_ = 0;
};

uint32_t ComputeImageChecksum(const uint8_t* data, size_t size, uint64_t checksumOffset);

}  // namespace pe
