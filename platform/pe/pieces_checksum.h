// The image checksum of a file given as pieces (see ImagePieces), without joining them, in
// parts that can be summed apart (a caller with threads sums them at once) and then added:
// a one's-complement sum can be taken in parts, as long as each part starts at an even file
// position (so its words are the file's words) and the CheckSum field does not straddle a
// part's start.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/pe/image_layout.h"

namespace pe {

// `fetch` (declared with the layout) is another way to the bytes pieces point at than reading
// them in place: it fills `into` with the `size` bytes at `at` and returns true, or returns
// false to have them read in place. (Bytes of a mapped file are cheaper read through the
// file: no page-table entries to set up, and none to tear down later.) It is called from
// every thread that sums a part.
// `checksumOffset`: file offset of the CheckSum field, counted as zero. `partBytes`: about
// how large a part is (rounded up to even). The pieces must outlive this.
class PiecesChecksum {
 public:
  PiecesChecksum(const ImagePieces& pieces, uint64_t checksumOffset,
                 const ByteFetch& fetch = ByteFetch(), uint64_t partBytes = 32u << 20);

  size_t parts() const { return bounds_.size() - 1; }
  // The folded sum of part `k`. Parts may be summed at once on different threads, each with a
  // `buffer` of its own (it serves the fetches).
  uint32_t SumOfPart(size_t k, std::vector<uint8_t>& buffer) const;
  // The checksum, from the sums of every part (sums[k] of part k).
  uint32_t Combine(const std::vector<uint32_t>& sums) const;

 private:
  const std::vector<ImagePieces::Piece>& pieces_;
  std::vector<uint64_t> starts_;  // of each piece in the file
  std::vector<uint64_t> bounds_;  // part k is [bounds_[k], bounds_[k + 1])
  uint64_t field_;
  ByteFetch fetch_;
};

// Every part in turn, on the calling thread.
uint32_t ChecksumOfPieces(const ImagePieces& pieces, uint64_t checksumOffset,
                          const ByteFetch& fetch = ByteFetch(), uint64_t partBytes = 32u << 20);

}  // namespace pe
