/*
 * Builds a file's content as an ordered list of pointer and size pairs with a running total, a
 * null pointer standing for zeros that Join expands. A checksum field named through LeaveChecksum
 * is patched in place, so FillChecksum has to run before Join copies the bytes.
 */
#include "platform/pe/image_pieces.h"

namespace pe {

void ImagePieces::Append(const uint8_t* data, uint64_t size) {
  if (size == 0) return;
  pieces_.push_back({data, size});
  size_ += size;
}

void ImagePieces::AppendZeros(uint64_t size) {
  if (size == 0) return;
  pieces_.push_back({nullptr, size});
  size_ += size;
}

uint8_t* ImagePieces::AppendOwned(std::vector<uint8_t> bytes) {
  owned_.push_back(std::move(bytes));
  // A deque's push_back leaves references to its elements valid, so pointers into earlier buffers
  // hold.
  Append(owned_.back().data(), owned_.back().size());
  return owned_.back().data();
}

void ImagePieces::AppendRange(const ByteRange& range) {
  ranges_.push_back(range);
  Append(range.data(), range.size());
}

void ImagePieces::LeaveChecksum(uint64_t offset, uint8_t* field) {
  checksumOffset_ = offset;
  checksumField_ = field;
}

void ImagePieces::FillChecksum(uint32_t value) const {
  if (checksumField_ == nullptr) return;
  // Little-endian: 0x01020304 is stored as 04 03 02 01.
  for (int i = 0; i < 4; ++i) checksumField_[i] = static_cast<uint8_t>(value >> (8 * i));
}

std::vector<uint8_t> ImagePieces::Join() const {
  std::vector<uint8_t> out;
  out.reserve(size_);
  for (const Piece& p : pieces_) {
    if (p.data == nullptr) {
      out.insert(out.end(), p.size, 0);
    } else {
      out.insert(out.end(), p.data, p.data + p.size);
    }
  }
  return out;
}

}  // namespace pe
