// The checksum summed in parts equals the checksum of the joined file, wherever the parts
// fall: odd piece lengths, zero runs, the CheckSum field at odd and even offsets and right at
// a part's start. (Summed on threads: services/checksum_on_threads_test.cpp.)
#include "platform/pe/pieces_checksum.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <vector>

#include "platform/pe/checksum.h"

namespace {

TEST(PiecesChecksum, PartsGiveTheChecksumOfTheWholeFile) {
  std::vector<uint8_t> a(100003), b(7), c(65536);
  uint32_t seed = 12345;
  for (auto* v : {&a, &b, &c}) {
    for (uint8_t& x : *v) {
      seed = seed * 1103515245u + 12345u;
      x = static_cast<uint8_t>(seed >> 16);
    }
  }
  pe::ImagePieces pieces;
  pieces.Append(a.data(), a.size());
  pieces.AppendZeros(3);
  pieces.Append(b.data(), b.size());
  pieces.Append(c.data(), c.size());
  pieces.AppendZeros(1000);
  pieces.Append(a.data() + 1, 5001);
  const std::vector<uint8_t> joined = pieces.Join();
  for (uint64_t field : {0ull, 1ull, 0xD8ull, 4095ull, 4096ull, 4097ull, 100002ull, 170000ull}) {
    const uint32_t whole = pe::ComputeImageChecksum(joined.data(), joined.size(), field);
    for (uint64_t part : {1ull, 2ull, 6ull, 4096ull, 4098ull, 33333ull, 1ull << 20}) {
      EXPECT_EQ(pe::ChecksumOfPieces(pieces, field, pe::ByteFetch(), part), whole)
          << field << " " << part;
    }
  }
  EXPECT_EQ(pe::ChecksumOfPieces(pe::ImagePieces(), 0xD8, pe::ByteFetch(), 16),
            pe::ComputeImageChecksum(nullptr, 0, 0xD8));
}

// Bytes fetched elsewhere count as the bytes in place; a fetch may decline some of them.
TEST(PiecesChecksum, FetchedBytesCountAsTheBytesInPlace) {
  std::vector<uint8_t> a(3u << 20), shadow;
  for (size_t i = 0; i < a.size(); ++i) a[i] = static_cast<uint8_t>(i * 37 + (i >> 11));
  shadow = a;
  pe::ImagePieces pieces;
  pieces.AppendOwned(std::vector<uint8_t>(301, 0x5A));
  pieces.Append(a.data() + 1, a.size() - 1);
  const std::vector<uint8_t> joined = pieces.Join();
  const uint32_t whole = pe::ComputeImageChecksum(joined.data(), joined.size(), 0xD8);
  std::atomic<size_t> fetched{0};
  // From the shadow copy for the big piece, in place for the rest; every other call declines.
  pe::ByteFetch fetch = [&](const uint8_t* at, size_t size, uint8_t* into) {
    const uintptr_t p = reinterpret_cast<uintptr_t>(at),
                    base = reinterpret_cast<uintptr_t>(a.data());
    if (p < base || p - base >= a.size() || (fetched++ % 2) == 1) return false;
    std::copy(shadow.data() + (p - base), shadow.data() + (p - base) + size, into);
    return true;
  };
  EXPECT_EQ(pe::ChecksumOfPieces(pieces, 0xD8, fetch, 1u << 20), whole);
  EXPECT_GT(fetched, 0u);
}

}  // namespace
