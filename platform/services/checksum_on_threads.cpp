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
  std::atomic<size_t> next{0};
  const auto sumParts = [&] {
    std::vector<uint8_t> buffer;
    for (size_t k = next++; k < parts; k = next++) sums[k] = checksum.SumOfPart(k, buffer);
  };
  {
    // Helpers besides the calling thread, none when there is no second part for them.
    const size_t most = std::min<size_t>(std::min(std::max(1u, threads), kMostThreads), parts);
    thread_kit::Crew helpers(static_cast<unsigned>(most - 1));
    while (helpers.Launch(sumParts)) {
    }
    sumParts();
  }  // every helper joined, also when the calling thread's sum throws
  return checksum.Combine(sums);
}
