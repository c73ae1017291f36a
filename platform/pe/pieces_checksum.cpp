#include "platform/pe/pieces_checksum.h"

#include <algorithm>

#include "platform/pe/checksum.h"

namespace pe {

namespace {

constexpr uint64_t kNowhere = 1ull << 62;  // a CheckSum offset no part reaches
constexpr size_t kFetchChunk = 1u << 20;

// The bytes at `at` added to `sum`, through `fetch` a chunk at a time while it serves them.
void Add(ImageChecksum& sum, const uint8_t* at, size_t size, const ByteFetch& fetch,
         std::vector<uint8_t>& buffer) {
  while (size > 0) {
    const size_t chunk = size < kFetchChunk ? size : kFetchChunk;
    if (fetch) {
      if (buffer.size() < kFetchChunk) buffer.resize(kFetchChunk);
      if (fetch(at, chunk, buffer.data())) {
        sum.Add(buffer.data(), chunk);
        at += chunk;
        size -= chunk;
        continue;
      }
    }
    sum.Add(at, size);
    return;
  }
}

uint32_t FoldOnce(uint64_t s) {
  while (s >> 16) s = (s & 0xFFFF) + (s >> 16);
  return static_cast<uint32_t>(s);
}

}  // namespace

PiecesChecksum::PiecesChecksum(const ImagePieces& pieces, uint64_t checksumOffset,
                               const ByteFetch& fetch, uint64_t partBytes)
    : pieces_(pieces.pieces()), field_(checksumOffset), fetch_(fetch) {
  uint64_t at = 0;
  for (const ImagePieces::Piece& p : pieces_) {
    starts_.push_back(at);
    at += p.size;
  }
  const uint64_t total = pieces.size();
  const uint64_t part = std::max<uint64_t>(2, (partBytes + 1) & ~static_cast<uint64_t>(1));
  // Part starts: even, and never inside the CheckSum field.
  bounds_.push_back(0);
  for (uint64_t b = part; b < total; b += part) {
    if (b > field_ && b < field_ + 4) b = (field_ + 5) & ~static_cast<uint64_t>(1);
    if (b < total) bounds_.push_back(b);
  }
  bounds_.push_back(total);
}

uint32_t PiecesChecksum::SumOfPart(size_t k, std::vector<uint8_t>& buffer) const {
  const uint64_t from = bounds_[k], to = bounds_[k + 1];
  ImageChecksum sum(field_ >= from ? field_ - from : kNowhere);
  size_t i =
      static_cast<size_t>(std::upper_bound(starts_.begin(), starts_.end(), from) - starts_.begin());
  i = i == 0 ? 0 : i - 1;
  for (; i < pieces_.size() && starts_[i] < to; ++i) {
    const ImagePieces::Piece& p = pieces_[i];
    const uint64_t begin = std::max(starts_[i], from);
    const uint64_t end = std::min(starts_[i] + p.size, to);
    if (begin >= end) continue;
    if (p.data == nullptr) {
      sum.AddZeros(end - begin);
    } else {
      Add(sum, p.data + (begin - starts_[i]), static_cast<size_t>(end - begin), fetch_, buffer);
    }
  }
  // Finish adds the length summed; what is left is the folded sum itself.
  return sum.Finish() - static_cast<uint32_t>(to - from);
}

uint32_t PiecesChecksum::Combine(const std::vector<uint32_t>& sums) const {
  uint64_t s = 0;
  for (uint32_t f : sums) s += f;
  return static_cast<uint32_t>(FoldOnce(s) + bounds_.back());
}

uint32_t ChecksumOfPieces(const ImagePieces& pieces, uint64_t checksumOffset,
                          const ByteFetch& fetch, uint64_t partBytes) {
  const PiecesChecksum checksum(pieces, checksumOffset, fetch, partBytes);
  std::vector<uint32_t> sums(checksum.parts());
  std::vector<uint8_t> buffer;
  for (size_t k = 0; k < sums.size(); ++k) sums[k] = checksum.SumOfPart(k, buffer);
  return checksum.Combine(sums);
}

}  // namespace pe
