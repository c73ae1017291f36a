// Files deflated ahead: kept as the engines deflate them, given out only for the very bytes
// they hold, within their budget, and with no thread left behind.
#include "engine/deflated_ahead.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include <libdeflate.h>

#include "engine/engine_test_util.h"
#include "engine/piece_deflate.h"
#include "platform/base/thread_kit.h"
#include "platform/services/processor_count.h"
#include "tests/support/processor_pin.h"
#include "tests/support/test_support.h"

namespace {

using engine_test::NoiseBytes;
using engine_test::Structured;
using engine_test::Text;
using testing_support::ScratchFolder;
using testing_support::WriteFileBytes;
using thread_kit::Crew;

const unsigned char* Bytes(const std::string& s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

// The checksum starts from 0, as in the helper's own pass over the file. Another start value would
// make the store refuse every entry.
uint32_t Crc(const std::string& s) { return libdeflate_crc32(0, s.data(), s.size()); }

// What an engine writes for a file whose one piece is `data`.
std::string Deflated(const std::string& data) {
  // A fresh deflater gives the reference. Whole strings can be compared because equal bytes
  // deflate to equal output, whichever deflater ran.
  PieceDeflater deflater;
  std::string out(PieceDeflater::Bound(data.size()), '\0');
  out.resize(deflater.Deflate(Bytes(data), data.size(), true,
                              reinterpret_cast<unsigned char*>(&out[0]), out.size()));
  return out;
}

// What the store gives for `path` read as `data`; empty for nothing.
std::string Taken(DeflatedAhead& store, const std::string& path, const std::string& data) {
  // Room for the worst case, then cut to the size returned, so a miss (0) becomes an empty string.
  // A hit also removes the entry: asking twice for one path gives the bytes once.
  std::string out(PieceDeflater::Bound(data.size()), '\0');
  out.resize(store.Take(path, Bytes(data), data.size(), Crc(data),
                        reinterpret_cast<unsigned char*>(&out[0]), out.size()));
  return out;
}

// The sizes stand on both sides of each limit: 4095 bytes is left out and 4096 kept, a full piece
// is kept and one byte more is not.
TEST(DeflatedAheadTest, KeepsFilesOfOnePieceNotSmallAsTheEnginesDeflateThem) {
  ScratchFolder scratch("ahead");
  const struct {
    const char* name;
    std::string data;
    bool kept;
  } files[] = {
      {"empty.txt", "", false},
      {"one.bin", "\x01", false},
      {"small.txt", Text(kSmallestDeflatedAhead - 1, 5), false},
      {"least.txt", Text(kSmallestDeflatedAhead, 6), true},
      {"text.txt", Text(5000, 1), true},
      {"noise.bin", NoiseBytes(kDeflatePieceBytes - 1), true},
      {"piece.dat", Structured(kDeflatePieceBytes, 2), true},
      {"two.dat", Text(kDeflatePieceBytes + 1, 3), false},  // two pieces: never kept
  };
  const unsigned long long launchedBefore = Crew::Ever().load();
  DeflatedAhead store(3);
  for (const auto& f : files) {
    WriteFileBytes(scratch / f.name, f.data);
    store.Copied(scratch / f.name);
  }
  // Eight copies never fill a batch of 16, so no Copied call has launched a helper. This call
  // launches one itself, and without true it would drop all eight.
  store.StopDeflating(true);
  EXPECT_EQ(Crew::Live().load(), 0u);
  EXPECT_GT(Crew::Ever().load(), launchedBefore);
  EXPECT_EQ(store.Read().entries, 4u);
  // The index follows the table's order. At 4095 bytes Take returns before it looks for an entry,
  // so this adds nothing to refused.
  EXPECT_EQ(Taken(store, scratch / "small.txt", files[2].data), "");  // never kept
  for (const auto& f : files) {
    SCOPED_TRACE(f.name);
    EXPECT_EQ(Taken(store, scratch / f.name, f.data), f.kept ? Deflated(f.data) : "");
  }
  const DeflatedAhead::Counters after = store.Read();
  EXPECT_EQ(after.entries, 0u);  // each taken once
  EXPECT_EQ(after.bytes, 0u);
  EXPECT_EQ(after.given, 4u);
  EXPECT_EQ(after.refused, 0u);
  // Taking entries lowers bytes but leaves the peak as it was.
  EXPECT_GT(after.peakBytes, 0u);
}

TEST(DeflatedAheadTest, AFileIsFoundByItsFullPathInAnyCase) {
  ScratchFolder scratch("aheadname");
  const std::string data = Text(6000, 7);
  WriteFileBytes(scratch / "lib\\Name.txt", data);
  DeflatedAhead store(1);
  store.Copied(scratch.full() + "\\lib\\Name.txt");
  store.StopDeflating(true);
  // The folder sub need not exist: resolving the full path removes "sub\.." from the text alone,
  // and the key then folds a to z into capitals.
  EXPECT_EQ(Taken(store, scratch / "LIB\\sub\\..\\name.TXT", data), Deflated(data));
}

// A file changed after its copy is deflated afresh from what the archive read: the kept
// bytes are refused, and the entry goes all the same.
TEST(DeflatedAheadTest, BytesThatChangedAfterTheCopyAreDeflatedAfresh) {
  const std::string before = Text(20000, 11);
  std::string sameSize = before;
  // One flipped bit keeps the size at 20000, so the size check passes and the CRC has to tell the
  // two apart.
  sameSize[12345] ^= 0x20;
  const struct {
    const char* name;
    std::string after;
  } cases[] = {
      {"one byte, same size", sameSize},
      {"other text, same size", Text(before.size(), 12)},
      {"longer", before + "x"},
      {"shorter", before.substr(0, before.size() - 2048)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder scratch("aheadchange");
    const std::string path = scratch / "f.txt";
    WriteFileBytes(path, before);
    DeflatedAhead store(2);
    store.Copied(path);
    store.StopDeflating(true);
    ASSERT_EQ(store.Read().entries, 1u);
    // Written only after the helpers have ended, so the entry is sure to hold the old bytes.
    WriteFileBytes(path, c.after);
    const std::string read = testing_support::ReadFileBytes(path);
    ASSERT_EQ(read, c.after);
    // DeflateWholeFile asks the store only when the room is at least Bound(size). A smaller buffer
    // would bypass the entry and leave refused at 0.
    std::string out(PieceDeflater::Bound(read.size()), '\0');
    PieceDeflater deflater;
    size_t size;
    {
      // The scope ends before the store does, so the engines' pointer never outlives what it
      // points to.
      const deflated_ahead::InUse use(store);
      size =
          deflated_ahead::DeflateWholeFile(deflater, path, Bytes(read), read.size(), Crc(read),
                                           reinterpret_cast<unsigned char*>(&out[0]), out.size());
    }
    out.resize(size);
    EXPECT_EQ(out, Deflated(c.after));
    bool ended = false;
    // zlib reads the stream back, as a check that does not rest on comparing two outputs of the
    // same deflater.
    EXPECT_EQ(engine_test::Inflate(out, ended), c.after);
    EXPECT_TRUE(ended);
    const DeflatedAhead::Counters counters = store.Read();
    EXPECT_EQ(counters.entries, 0u);
    EXPECT_EQ(counters.refused, 1u);
    EXPECT_EQ(counters.given, 0u);
  }
}

// The budget is 102400 bytes. With at least 8192 deflated bytes an entry, 12 take 98304 before
// names and upkeep and 13 would take 106496, so most of the 50 files find no room.
TEST(DeflatedAheadTest, KeepsNoMoreThanItsBudget) {
  ScratchFolder scratch("aheadbudget");
  constexpr size_t kBudget = 100u << 10;
  constexpr int kFiles = 50;
  DeflatedAhead store(4, kBudget);
  for (int i = 0; i < kFiles; ++i) {
    const std::string path = scratch / ("n" + std::to_string(i) + ".bin");
    WriteFileBytes(path, NoiseBytes(8192, i));  // noise: deflates to no less than itself
    store.Copied(path);
  }
  store.StopDeflating(true);
  const DeflatedAhead::Counters c = store.Read();
  // Keep tests the sum before it adds an entry, so even the peak stays within the budget.
  EXPECT_LE(c.peakBytes, kBudget);
  EXPECT_LE(c.bytes, kBudget);
  EXPECT_GT(c.entries, 0u);
  EXPECT_LT(c.entries, static_cast<size_t>(kFiles));
  store.Clear();
  EXPECT_EQ(store.Read().entries, 0u);
  EXPECT_EQ(store.Read().bytes, 0u);
}

TEST(DeflatedAheadTest, LeavesTheCopyItsProcessorsAndStartsNoThreadOnFew) {
  const struct {
    unsigned processors;
    // Half of the processors but one, rounded down: 16 gives 15 / 2 = 7, and 2 gives 1 / 2 = 0.
    // Zero is handled apart, since 0 - 1 would wrap in unsigned arithmetic.
    unsigned helpers;
  } rows[] = {{0, 0}, {1, 0}, {2, 0}, {3, 1}, {4, 1}, {15, 7}, {16, 7}, {64, 31}};
  for (const auto& row : rows) {
    EXPECT_EQ(DeflatedAhead::HelpersFor(row.processors), row.helpers) << row.processors;
  }

  testing_support::ProcessorPin pin(1);
  if (!pin.pinned()) GTEST_SKIP() << "the affinity cannot be set here";
  ScratchFolder scratch("aheadone");
  const unsigned long long launchedBefore = Crew::Ever().load();
  DeflatedAhead store(DeflatedAhead::HelpersFor(UsableProcessorCount()));
  WriteFileBytes(scratch / "a.txt", "text");
  // With no helpers allowed, Copied returns before it queues anything, and StopDeflating has
  // nothing to launch a thread for.
  store.Copied(scratch / "a.txt");
  store.StopDeflating(true);
  EXPECT_EQ(Crew::Ever().load(), launchedBefore);
  EXPECT_EQ(store.Read().entries, 0u);
}

TEST(DeflatedAheadTest, StopsAtOnceWithCopiesWaitingAndLeavesNoThread) {
  ScratchFolder scratch("aheadstop");
  // All files exist before the store does, so the copies are reported in a quick run with no
  // writes between them.
  for (int i = 0; i < 200; ++i) WriteFileBytes(scratch / ("t" + std::to_string(i)), Text(9000, i));
  {
    DeflatedAhead store(3);
    for (int i = 0; i < 200; ++i) store.Copied(scratch / ("t" + std::to_string(i)));
    // The queue is cleared, but a helper finishes the batch it has already taken, at most 16
    // files, before it sees the stop. The call returns after that.
    store.StopDeflating();
    EXPECT_EQ(Crew::Live().load(), 0u);
    store.Copied(scratch / "t0");  // taken no more
    EXPECT_EQ(Crew::Live().load(), 0u);
  }  // what was kept goes with the store
  EXPECT_EQ(Crew::Live().load(), 0u);
}

}  // namespace
