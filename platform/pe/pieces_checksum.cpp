#include "platform/pe/pieces_checksum.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/pe/checksum.h"

namespace pe {

namespace {

constexpr uint64_t kNowhere = 1ull << 62;  // a CheckSum offset no slice reaches
constexpr unsigned kMostThreads = 8;
constexpr size_t kFetchChunk = 1u << 20;

class Slicer {
 public:
  Slicer(const ImagePieces& pieces, uint64_t field, const ByteFetch& fetch)
      : pieces_(pieces.pieces()), field_(field), fetch_(fetch) {
    uint64_t at = 0;
    for (const ImagePieces::Piece& p : pieces_) {
      starts_.push_back(at);
      at += p.size;
    }
  }

  // The folded 16-bit sum of the file bytes [from, to), `from` even; `buffer` serves fetches.
  uint32_t Fold(uint64_t from, uint64_t to, std::vector<uint8_t>& buffer) const {
    ImageChecksum sum(field_ >= from ? field_ - from : kNowhere);
    size_t i = static_cast<size_t>(std::upper_bound(starts_.begin(), starts_.end(), from) -
                                   starts_.begin());
    i = i == 0 ? 0 : i - 1;
    for (; i < pieces_.size() && starts_[i] < to; ++i) {
      const ImagePieces::Piece& p = pieces_[i];
      const uint64_t begin = std::max(starts_[i], from);
      const uint64_t end = std::min(starts_[i] + p.size, to);
      if (begin >= end) continue;
      if (p.data == nullptr) {
        sum.AddZeros(end - begin);
      } else {
        Add(sum, p.data + (begin - starts_[i]), static_cast<size_t>(end - begin), buffer);
      }
    }
    // Finish adds the length summed; what is left is the folded sum itself.
    return sum.Finish() - static_cast<uint32_t>(to - from);
  }

 private:
  void Add(ImageChecksum& sum, const uint8_t* at, size_t size, std::vector<uint8_t>& buffer) const {
    while (size > 0) {
      const size_t chunk = size < kFetchChunk ? size : kFetchChunk;
      if (fetch_) {
        if (buffer.size() < kFetchChunk) buffer.resize(kFetchChunk);
        if (fetch_(at, chunk, buffer.data())) {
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

  const std::vector<ImagePieces::Piece>& pieces_;
  std::vector<uint64_t> starts_;
  uint64_t field_;
  const ByteFetch& fetch_;
};

uint32_t FoldOnce(uint64_t s) {
  while (s >> 16) s = (s & 0xFFFF) + (s >> 16);
  return static_cast<uint32_t>(s);
}

}  // namespace

uint32_t ChecksumOfPieces(const ImagePieces& pieces, uint64_t checksumOffset,
                          const ByteFetch& fetch, uint64_t sliceBytes, unsigned threads) {
  const uint64_t total = pieces.size();
  const uint64_t slice = std::max<uint64_t>(2, (sliceBytes + 1) & ~static_cast<uint64_t>(1));
  // Slice starts: even, and never inside the CheckSum field.
  std::vector<uint64_t> bounds{0};
  for (uint64_t b = slice; b < total; b += slice) {
    if (b > checksumOffset && b < checksumOffset + 4)
      b = (checksumOffset + 5) & ~static_cast<uint64_t>(1);
    if (b < total) bounds.push_back(b);
  }
  bounds.push_back(total);
  const Slicer slicer(pieces, checksumOffset, fetch);
  const size_t parts = bounds.size() - 1;
  std::vector<uint32_t> folds(parts, 0);
  std::atomic<size_t> next{0};
  auto work = [&]() {
    std::vector<uint8_t> buffer;
    for (size_t k = next++; k < parts; k = next++)
      folds[k] = slicer.Fold(bounds[k], bounds[k + 1], buffer);
  };
  std::vector<std::thread> helpers;
  const unsigned cores = std::max(1u, threads);
  const size_t wanted = std::min<size_t>(std::min(cores, kMostThreads), parts) - 1;
  for (size_t t = 0; t < wanted; ++t) {
    try {
      helpers.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // no more threads: the calling thread does the rest
    }
  }
  work();
  for (std::thread& h : helpers) h.join();
  uint64_t s = 0;
  for (uint32_t f : folds) s += f;
  return static_cast<uint32_t>(FoldOnce(s) + total);
}

}  // namespace pe
