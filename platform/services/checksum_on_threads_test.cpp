// The checksum summed on threads is the checksum of the joined file, for any number of threads
// and wherever the parts fall; threads start only for a second part and are all gone after.
#include "platform/services/checksum_on_threads.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <atomic>
#include <cstdint>
#include <new>
#include <thread>
#include <vector>

#include "platform/base/thread_kit.h"
#include "platform/pe/checksum.h"

namespace {

std::vector<uint8_t> Noise(size_t size, uint32_t seed) {
  std::vector<uint8_t> bytes(size);
  for (uint8_t& b : bytes) {
    seed = seed * 1103515245u + 12345u;
    b = static_cast<uint8_t>(seed >> 16);
  }
  return bytes;
}

// Pieces of odd lengths that start at odd addresses, around zero runs and owned bytes.
struct OddPieces {
  OddPieces() : a(Noise(200001, 1)), b(Noise(4099, 2)) {
    pieces.Append(a.data() + 1, 99999);
    pieces.AppendZeros(7);
    pieces.AppendOwned(Noise(13, 3));
    pieces.Append(b.data() + 3, b.size() - 3);
    pieces.AppendZeros(4096);
    pieces.Append(a.data() + 100001, 100000);
    joined = pieces.Join();
  }
  std::vector<uint8_t> a, b, joined;
  pe::ImagePieces pieces;
};

TEST(ChecksumOnThreads, AnyNumberOfThreadsGivesTheChecksumOfTheWholeFile) {
  const OddPieces odd;
  const uint64_t size = odd.joined.size();
  for (uint64_t field : std::vector<uint64_t>{0, 1, 4097, 100005, size - 4}) {
    const uint32_t whole = pe::ComputeImageChecksum(odd.joined.data(), size, field);
    for (uint64_t part : {2ull, 4098ull, 33333ull, 1ull << 20}) {
      for (unsigned threads : {0u, 1u, 2u, 3u, 8u, 64u}) {
        EXPECT_EQ(ChecksumOfPiecesOnThreads(odd.pieces, field, pe::ByteFetch(), threads, part),
                  whole)
            << field << " " << part << " " << threads;
        EXPECT_EQ(thread_kit::Crew::Live().load(), 0u);
      }
    }
  }
}

// Each thread fetches into a buffer of its own: bytes fetched on one are never summed as
// another's. The fetch declines some calls, which are then read in place.
TEST(ChecksumOnThreads, BytesFetchedOnEveryThreadCountAsTheBytesInPlace) {
  const OddPieces odd;
  const std::vector<uint8_t> shadow = odd.a;
  const uint32_t whole = pe::ComputeImageChecksum(odd.joined.data(), odd.joined.size(), 0xD8);
  std::atomic<size_t> calls{0};
  const pe::ByteFetch fetch = [&](const uint8_t* at, size_t size, uint8_t* into) {
    const uintptr_t p = reinterpret_cast<uintptr_t>(at),
                    base = reinterpret_cast<uintptr_t>(odd.a.data());
    if (p < base || p - base >= odd.a.size() || calls++ % 3 == 2) return false;
    const size_t from = static_cast<size_t>(p - base);
    std::copy(shadow.begin() + from, shadow.begin() + from + size, into);
    return true;
  };
  for (unsigned threads : {1u, 8u}) {
    EXPECT_EQ(ChecksumOfPiecesOnThreads(odd.pieces, 0xD8, fetch, threads, 1000), whole) << threads;
  }
  EXPECT_GT(calls.load(), 100u);
}

// A helper whose part fails (its fetch throws, as an allocation that fails would) leaves the
// part to the calling thread: the sum is still the file's, and the process goes on.
TEST(ChecksumOnThreads, APartAHelperFailsOnIsSummedByTheCallingThread) {
  const OddPieces odd;
  const uint32_t whole = pe::ComputeImageChecksum(odd.joined.data(), odd.joined.size(), 0xD8);
  const std::thread::id caller = std::this_thread::get_id();
  std::atomic<size_t> thrown{0};
  // The calling thread holds back until a helper has failed, or for a few seconds at most.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  const pe::ByteFetch fetch = [&](const uint8_t*, size_t, uint8_t*) -> bool {
    if (std::this_thread::get_id() != caller) {
      ++thrown;
      throw std::bad_alloc();
    }
    while (thrown.load() == 0 && std::chrono::steady_clock::now() < until)
      std::this_thread::yield();
    return false;
  };
  EXPECT_EQ(ChecksumOfPiecesOnThreads(odd.pieces, 0xD8, fetch, 8, 1000), whole);
  EXPECT_GT(thrown.load(), 0u);
  EXPECT_EQ(thread_kit::Crew::Live().load(), 0u);
}

TEST(ChecksumOnThreads, HelpersStartOnlyForASecondPartAndAtMostSeven) {
  const OddPieces odd;
  unsigned long long before = thread_kit::Crew::Ever().load();
  ChecksumOfPiecesOnThreads(odd.pieces, 0xD8, pe::ByteFetch(), 8, odd.joined.size());
  EXPECT_EQ(thread_kit::Crew::Ever().load(), before);
  before = thread_kit::Crew::Ever().load();
  ChecksumOfPiecesOnThreads(odd.pieces, 0xD8, pe::ByteFetch(), 64, 1000);
  EXPECT_LE(thread_kit::Crew::Ever().load() - before, 7u);
  EXPECT_EQ(thread_kit::Crew::Live().load(), 0u);
}

}  // namespace
