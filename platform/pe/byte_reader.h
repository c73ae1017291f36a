// Little-endian reads that check their bounds. Every offset in a PE file comes from the file
// itself, so none is trusted: a read that does not fit reports false and leaves the output
// alone, and arithmetic on offsets is done in 64 bits so that it cannot wrap.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pe {

class ByteReader {
 public:
  ByteReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  size_t size() const { return size_; }
  const uint8_t* data() const { return data_; }
  bool Fits(uint64_t offset, uint64_t length) const {
    return offset <= size_ && length <= size_ - offset;
  }
  bool U16(uint64_t offset, uint16_t& out) const {
    if (!Fits(offset, 2)) return false;
    out = static_cast<uint16_t>(data_[offset] | (data_[offset + 1] << 8));
    return true;
  }
  bool U32(uint64_t offset, uint32_t& out) const {
    if (!Fits(offset, 4)) return false;
    out = static_cast<uint32_t>(data_[offset]) | (static_cast<uint32_t>(data_[offset + 1]) << 8) |
          (static_cast<uint32_t>(data_[offset + 2]) << 16) |
          (static_cast<uint32_t>(data_[offset + 3]) << 24);
    return true;
  }

 private:
  const uint8_t* data_;
  size_t size_;
};

// Stores into a buffer the caller has sized; callers check the room first.
inline void PutU16(uint8_t* at, uint16_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
}
inline void PutU32(uint8_t* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

inline uint64_t AlignUp(uint64_t value, uint64_t alignment) {
  return alignment == 0 ? value : (value + alignment - 1) / alignment * alignment;
}

}  // namespace pe
