// A file's new content as a list of pieces: ranges of an original file, small owned
// copies and zero fill. Written in order they make the file; nothing large is copied.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "platform/pe/byte_range.h"

namespace pe {

class ImagePieces {
 public:
  struct Piece {
    const uint8_t* data;  // null: `size` zero bytes
    uint64_t size;
  };
  void Append(const uint8_t* data, uint64_t size);
  void AppendZeros(uint64_t size);
  // Keeps the bytes alive for as long as the pieces exist; they may still be changed through
  // the pointer returned (a checksum is patched in last).
  uint8_t* AppendOwned(std::vector<uint8_t> bytes);
  void AppendRange(const ByteRange& range);

  const std::vector<Piece>& pieces() const { return pieces_; }
  uint64_t size() const { return size_; }

  // A checksum left for later (see LayOutImage): where its field lies in the file, which
  // reads as zero until FillChecksum puts the value in.
  bool checksumPending() const { return checksumField_ != nullptr; }
  uint64_t checksumOffset() const { return checksumOffset_; }
  void LeaveChecksum(uint64_t offset, uint8_t* field);
  void FillChecksum(uint32_t value) const;
  // Joined into one buffer (tests, small images).
  std::vector<uint8_t> Join() const;

 private:
  std::vector<Piece> pieces_;
  std::deque<std::vector<uint8_t>> owned_;
  std::deque<ByteRange> ranges_;
  uint64_t size_ = 0;
  uint64_t checksumOffset_ = 0;
  uint8_t* checksumField_ = nullptr;
};

}  // namespace pe
