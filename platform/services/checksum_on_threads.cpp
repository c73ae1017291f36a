#include "platform/services/checksum_on_threads.h"

#include <algorithm>
#include <atomic>
#include <vector>

#include "platform/base/thread_kit.h"

namespace {

constexpr unsigned kMostThreads = 8;

}  // namespace

uint32_t ChecksumOfPiecesOnThreads(const pe::ImagePieces& pieces, uint64_t checksumOffset,
                                   const pe::ByteFetch& fetch, unsigned threads,
                                   uint64_t partBytes) {
  const pe::PiecesChecksum checksum(pieces, checksumOffset, fetch, partBytes);
  const size_t parts = checksum.parts();
  std::vector<uint32_t> sums(parts, 0);
  std::vector<uint8_t> summed(parts, 0);  // each written by the one thread that took its part
  std::atomic<size_t> next{0};
  const auto sumParts = [&] {
    std::vector<uint8_t> buffer;
    for (size_t k = next++; k < parts; k = next++) {
      sums[k] = checksum.SumOfPart(k, buffer);
      summed[k] = 1;
    }
  };
  // A helper that fails (out of memory for its buffer) stops and leaves its part behind; an
  // exception must not leave a thread.
  const auto helper = [&] {
    try {
      sumParts();
    } catch (...) {
    }
  };
  {
    // Helpers besides the calling thread, none when there is no second part for them.
    const size_t most = std::min<size_t>(std::min(std::max(1u, threads), kMostThreads), parts);
    thread_kit::Crew helpers(static_cast<unsigned>(most - 1));
    while (helpers.Launch(helper)) {
    }
    sumParts();
  }  // every helper joined, also when the calling thread's sum throws
  // What a failed helper left is summed here, where a failure reaches the caller.
  std::vector<uint8_t> buffer;
  for (size_t k = 0; k < parts; ++k) {
    if (summed[k] == 0) sums[k] = checksum.SumOfPart(k, buffer);
  }
  return checksum.Combine(sums);
}
