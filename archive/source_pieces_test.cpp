// Large reads keep, count and stop exactly where AddFile's 2048-byte loop does.
#include "archive/source_pieces.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "archive/zip_test_util.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::ScratchFolder;
using testing_support::WriteFileBytes;

// The 2048-byte loop: what it counts and keeps of a file of `size` bytes.
SourceRead Model(uint64_t size, uint64_t limit, uint64_t stopAfter) {
  SourceRead out;
  for (uint64_t at = 0; at < size; at += kSourcePieceBytes) {
    uint64_t piece = std::min<uint64_t>(kSourcePieceBytes, size - at);
    out.bytesRead += piece;
    if (out.bytesRead > limit) return out;
    if (out.bytesKept + piece > stopAfter) {
      out.stopped = true;
      return out;
    }
    out.bytesKept += piece;
  }
  out.complete = true;
  return out;
}

struct Case {
  uint64_t size;
  size_t buffer;
  uint64_t limit;
  uint64_t stopAfter;  // the consumer refuses the bytes that would pass this
};

TEST(SourcePiecesTest, LikeThePieceLoop) {
  const uint64_t kNone = ~0ull;
  const std::vector<Case> cases = {
      {0, 8192, kNone, kNone},     {1, 8192, kNone, kNone},     {2047, 8192, kNone, kNone},
      {2048, 2048, kNone, kNone},  {8192, 8192, kNone, kNone},  {8193, 8192, kNone, kNone},
      {20000, 2048, 5000, kNone},  {20000, 8192, 5000, kNone},  {20000, 8192, 4096, kNone},
      {20000, 8192, 1000, kNone},  {20000, 2048, kNone, 6144},
  };
  ScratchFolder scratch("pieces");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + " bytes, buffer " + std::to_string(c.buffer) +
                 ", limit " + std::to_string(c.limit));
    std::string data = zip_test::NoiseBytes(static_cast<size_t>(c.size), 7);
    std::string path = scratch / "f.bin";
    WriteFileBytes(path, data);
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    std::vector<unsigned char> buffer(c.buffer);
    std::string kept;
    SourceRead read = ReadSourcePieces(file, buffer.data(), buffer.size(), c.limit,
                                       [&](const unsigned char* p, size_t n) {
                                         if (kept.size() + n > c.stopAfter) return false;
                                         kept.append(reinterpret_cast<const char*>(p), n);
                                         return true;
                                       });
    CloseHandle(file);
    SourceRead expected = Model(c.size, c.limit, c.stopAfter);
    if (!expected.stopped) {
      EXPECT_EQ(read.bytesRead, expected.bytesRead);
    }
    EXPECT_EQ(read.complete, expected.complete);
    EXPECT_EQ(read.stopped, expected.stopped);
    if (c.buffer == kSourcePieceBytes || !expected.stopped) {
      EXPECT_EQ(read.bytesKept, expected.bytesKept);
    }
    EXPECT_EQ(kept.size(), read.bytesKept);
    EXPECT_TRUE(kept == data.substr(0, kept.size()));
  }
}

}  // namespace
