// Reading a raw deflate stream's bits, from the low end of each byte, for the final-block
// walk (engine/final_block.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace deflate_walk {

// Where a reader of bits stands: the next `avail` bits of the stream are the low bits of
// `buffer` (the bits above them are the stream's next bits, or zeros past the end of the
// data), and `next` is the first byte not yet in the buffer.
struct BitCursor {
  uint64_t buffer = 0;
  unsigned avail = 0;
  size_t next = 0;

  // Tops the buffer up to at least 56 bits, enough for the longest symbol with its
  // distance (48), from the eight bytes at data + next, which must be there.
  // Unconditional: cheaper than a test.
  void Refill(const unsigned char* data) {
    uint64_t word;
    memcpy(&word, data + next, 8);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    word = __builtin_bswap64(word);
#endif
    buffer |= word << avail;
    next += (63 - avail) >> 3;
    avail |= 56;
  }
  void Drop(unsigned bits) {
    buffer >>= bits;
    avail -= bits;
  }
  uint64_t pos() const { return uint64_t{next} * 8 - avail; }
};

// Bits from the low end of each byte, read from data[0, size).
class BitReader {
 public:
  BitReader(const unsigned char* data, size_t size) : data_(data), size_(size) {}

  // Tops the buffer up to at least 56 bits, then zeros past the end of the data.
  void Need() {
    if (WordLeft()) {
      Refill();
      return;
    }
    while (at_.avail < 56) {  // the last bytes, then zeros
      uint64_t byte = at_.next < size_ ? data_[at_.next] : 0;
      at_.buffer |= byte << at_.avail;
      ++at_.next;
      at_.avail += 8;
    }
  }

  // Eight bytes are left to load: Refill needs no test, and no bit taken can lie past the
  // data.
  bool WordLeft() const { return WordLeft(at_); }
  bool WordLeft(const BitCursor& at) const { return at.next <= size_ && size_ - at.next >= 8; }
  // Need() where WordLeft() holds.
  void Refill() { at_.Refill(data_); }

  uint64_t Peek() const { return at_.buffer; }
  void Drop(unsigned bits) { at_.Drop(bits); }
  uint32_t Take(unsigned bits) {  // at most 32
    Need();
    uint32_t value = static_cast<uint32_t>(at_.buffer & ((uint64_t{1} << bits) - 1));
    Drop(bits);
    return value;
  }
  void ToByteBoundary() { Drop(at_.avail & 7); }
  // Passes over `count` bytes; at a byte boundary.
  void SkipBytes(uint32_t count) {
    uint64_t to = pos() / 8 + count;
    at_ = BitCursor();
    at_.next = to > size_ ? size_ + 1 : static_cast<size_t>(to);  // past the end: not within
  }
  // Every bit taken so far lies within the data.
  bool Within() const { return at_.next <= size_ || pos() <= uint64_t{size_} * 8; }
  uint64_t pos() const { return at_.pos(); }

  // For walks that keep the cursor to themselves.
  const unsigned char* data() const { return data_; }
  size_t size() const { return size_; }
  BitCursor& cursor() { return at_; }

 private:
  const unsigned char* data_;
  size_t size_;
  BitCursor at_;
};

}  // namespace deflate_walk
