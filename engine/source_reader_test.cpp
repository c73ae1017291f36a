// Large reads keep, count and stop exactly where AddFile's 2048-byte loop does, however
// the reads are cut.
#include "engine/source_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/engine_test_util.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::ScratchFolder;
using testing_support::WriteFileBytes;

// The 2048-byte loop: what it counts and keeps of a file of `size` bytes.
SourceRead Model(uint64_t size, uint64_t limit) {
  SourceRead out;
  for (uint64_t at = 0; at < size; at += kSourcePieceBytes) {
    uint64_t piece = std::min<uint64_t>(kSourcePieceBytes, size - at);
    out.bytesRead += piece;
    if (out.bytesRead > limit) return out;
    out.bytesKept += piece;
  }
  out.complete = true;
  return out;
}

struct Case {
  uint64_t size;
  size_t buffer;
  uint64_t limit;
};

TEST(SourceReaderTest, LikeThePieceLoop) {
  const uint64_t kNone = ~0ull;
  const std::vector<Case> cases = {
      {0, 8192, kNone},    {1, 8192, kNone},    {2047, 8192, kNone},  {2048, 2048, kNone},
      {8192, 8192, kNone}, {8193, 8192, kNone}, {20000, 2048, 5000},  {20000, 8192, 5000},
      {20000, 8192, 4096}, {20000, 8192, 1000}, {16384, 8192, kNone}, {16384, 8192, 16384},
  };
  ScratchFolder scratch("reader");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + " bytes, buffer " + std::to_string(c.buffer) +
                 ", limit " + std::to_string(c.limit));
    std::string data = engine_test::NoiseBytes(static_cast<size_t>(c.size), 7);
    std::string path = scratch / "f.bin";
    WriteFileBytes(path, data);
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    std::vector<unsigned char> buffer(c.buffer);
    std::string kept;
    SourceReader reader(file, c.limit);
    size_t fills = 0;
    while (!reader.finished()) {
      size_t got = reader.Fill(buffer.data(), buffer.size());
      // A short fill comes only at the end.
      EXPECT_TRUE(got == buffer.size() || reader.finished());
      kept.append(reinterpret_cast<const char*>(buffer.data()), got);
      ASSERT_LT(++fills, 100u);
    }
    CloseHandle(file);
    SourceRead expected = Model(c.size, c.limit);
    EXPECT_EQ(reader.result().bytesRead, expected.bytesRead);
    EXPECT_EQ(reader.result().bytesKept, expected.bytesKept);
    EXPECT_EQ(reader.result().complete, expected.complete);
    EXPECT_EQ(kept.size(), expected.bytesKept);
    EXPECT_TRUE(kept == data.substr(0, kept.size()));
  }
}

}  // namespace
