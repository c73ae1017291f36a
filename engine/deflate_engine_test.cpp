// The engines hand every file's data over whole and in order, the parallel one with the
// serial one's bytes whatever its threads and budget; dropped files free their room, and
// dropping everything ends at once.
#include "engine/deflate_engine.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include <zlib.h>

#include "engine/engine_test_util.h"
#include "engine/piece_deflate.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::ScratchFolder;
using testing_support::WriteFileBytes;

std::string Inflate(const std::string& raw) {
  bool ended = false;
  std::string out = engine_test::Inflate(raw, ended);
  EXPECT_TRUE(ended);
  return out;
}

// Collects a file's output as the archive writer would write it.
class Collect : public EntryOutput {
 public:
  explicit Collect(size_t refuseAfter = ~size_t{0}) : refuseAfter_(refuseAfter) {}
  bool Begin() override {
    begun = true;
    return true;
  }
  bool Write(const unsigned char* data, size_t size) override {
    if (pieces >= refuseAfter_) return false;
    ++pieces;
    bytes.append(reinterpret_cast<const char*>(data), size);
    return true;
  }
  bool begun = false;
  size_t pieces = 0;
  std::string bytes;

 private:
  size_t refuseAfter_;
};

struct Delivered {
  DeflateResult result;
  std::string bytes;
};

constexpr uint64_t kNoLimit = 0xFFFFFFFEull;

class DeflateEngineTest : public ::testing::Test {
 protected:
  DeflateEngineTest() {
    const size_t p = kDeflatePieceBytes;
    const size_t sizes[] = {0, 1, 5000, p - 1, p, p + 1, 3 * p, 5 * p + 333, 70000, 2 * p - 2048};
    int i = 0;
    for (size_t size : sizes) {
      std::string data = i % 3 == 0   ? engine_test::NoiseBytes(size, i)
                         : i % 3 == 1 ? engine_test::Text(size, i)
                                      : engine_test::Structured(size, i);
      contents.push_back(data);
      paths.push_back(scratch / ("f" + std::to_string(i++)));
      WriteFileBytes(paths.back(), data);
    }
  }

  // Every file through the engine, in order; `listedSize` false makes the engine ask.
  std::vector<Delivered> Run(DeflateEngine& engine, bool listedSize = true) {
    std::vector<std::shared_ptr<DeflateJob>> jobs;
    for (size_t i = 0; i < paths.size(); ++i) {
      jobs.push_back(engine.MakeJob(paths[i], listedSize, listedSize ? contents[i].size() : 0));
    }
    engine.Queue(jobs);
    std::vector<Delivered> out;
    for (auto& job : jobs) {
      Collect collect;
      Delivered d;
      d.result = engine.Deliver(*job, collect);
      d.bytes = collect.bytes;
      out.push_back(d);
    }
    return out;
  }

  ScratchFolder scratch{"engine"};
  std::vector<std::string> contents;
  std::vector<std::string> paths;
};

void ExpectWhole(const std::vector<Delivered>& got, const std::vector<std::string>& contents) {
  ASSERT_EQ(got.size(), contents.size());
  for (size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(i);
    const DeflateResult& r = got[i].result;
    EXPECT_EQ(r.outcome, DeflateOutcome::kComplete);
    EXPECT_EQ(r.bytesRead, contents[i].size());
    EXPECT_EQ(r.bytesKept, contents[i].size());
    EXPECT_EQ(r.crc, crc32(0, reinterpret_cast<const Bytef*>(contents[i].data()),
                           static_cast<uInt>(contents[i].size())));
    EXPECT_TRUE(Inflate(got[i].bytes) == contents[i]);
  }
}

TEST_F(DeflateEngineTest, ParallelGivesTheSerialBytesWhateverItsThreadsAndBudget) {
  std::unique_ptr<DeflateEngine> serial = MakeSerialDeflateEngine(kNoLimit);
  ASSERT_TRUE(serial);
  std::vector<Delivered> one = Run(*serial);
  ExpectWhole(one, contents);
  // Sizes asked of the files themselves give the same.
  std::vector<Delivered> asked = Run(*serial, false);
  for (size_t i = 0; i < one.size(); ++i) EXPECT_TRUE(asked[i].bytes == one[i].bytes) << i;

  // A budget of one byte leaves only the head's own room: one file at a time.
  for (size_t budget : {size_t{1}, size_t{3} << 20, size_t{128} << 20}) {
    for (unsigned workers : {2u, 3u, 8u}) {
      SCOPED_TRACE(std::to_string(workers) + " workers, budget " + std::to_string(budget));
      std::unique_ptr<DeflateEngine> parallel =
          MakeParallelDeflateEngine(workers, budget, kNoLimit);
      ASSERT_TRUE(parallel);
      std::vector<Delivered> many = Run(*parallel, workers != 3);
      ASSERT_EQ(many.size(), one.size());
      for (size_t i = 0; i < one.size(); ++i) {
        EXPECT_TRUE(many[i].bytes == one[i].bytes) << i;
        EXPECT_EQ(many[i].result.crc, one[i].result.crc) << i;
        EXPECT_EQ(many[i].result.bytesKept, one[i].result.bytesKept) << i;
      }
      // Every piece's room went back, the input's when it was deflated and the output's
      // when it was written (the last one with the writer's next call): a room kept would
      // leave later files waiting for the budget.
      parallel->DropAll();
      EXPECT_EQ(parallel->Counters().bytesInUse, 0u);
      EXPECT_EQ(parallel->Counters().bytesOverRefunded, 0u);
    }
  }
}

TEST_F(DeflateEngineTest, DroppedFilesFreeTheirRoomAndTheRestArrives) {
  // Within a tight budget every file after a dropped one still arrives: the dropped
  // file's pieces gave their room back.
  std::unique_ptr<DeflateEngine> engine = MakeParallelDeflateEngine(4, 4u << 20, kNoLimit);
  ASSERT_TRUE(engine);
  std::vector<std::shared_ptr<DeflateJob>> jobs;
  for (size_t i = 0; i < paths.size(); ++i)
    jobs.push_back(engine->MakeJob(paths[i], true, contents[i].size()));
  engine->Queue(jobs);
  for (size_t i = 0; i < jobs.size(); ++i) {
    SCOPED_TRACE(i);
    if (i % 2 == 1) {
      engine->Drop(*jobs[i]);
      continue;
    }
    Collect collect;
    DeflateResult r = engine->Deliver(*jobs[i], collect);
    EXPECT_EQ(r.outcome, DeflateOutcome::kComplete);
    EXPECT_TRUE(Inflate(collect.bytes) == contents[i]);
  }
}

TEST_F(DeflateEngineTest, AWriterThatStopsEndsTheFileThere) {
  std::unique_ptr<DeflateEngine> serial = MakeSerialDeflateEngine(kNoLimit);
  std::unique_ptr<DeflateEngine> parallel = MakeParallelDeflateEngine(3, 8u << 20, kNoLimit);
  ASSERT_TRUE(serial && parallel);
  const size_t large = 7;  // 5 pieces and a bit
  DeflateResult results[2];
  int k = 0;
  for (DeflateEngine* engine : {serial.get(), parallel.get()}) {
    auto job = engine->MakeJob(paths[large], true, contents[large].size());
    engine->Queue({job});
    Collect collect(2);
    results[k] = engine->Deliver(*job, collect);
    EXPECT_EQ(results[k].outcome, DeflateOutcome::kWriteFailed);
    EXPECT_EQ(collect.pieces, 2u);
    // What the writer took, counted as far as it took it.
    EXPECT_EQ(results[k].bytesKept, 2 * kDeflatePieceBytes);
    ++k;
  }
  EXPECT_EQ(results[0].bytesRead, results[1].bytesRead);
  EXPECT_EQ(results[0].crc, results[1].crc);
}

TEST_F(DeflateEngineTest, FilesThatCannotBeOpenedBeginNothing) {
  HANDLE holder = CreateFileA(paths[2].c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  std::unique_ptr<DeflateEngine> engines[2] = {MakeSerialDeflateEngine(kNoLimit),
                                               MakeParallelDeflateEngine(2, 8u << 20, kNoLimit)};
  for (auto& engine : engines) {
    ASSERT_TRUE(engine);
    for (const std::string& path : {paths[2], scratch / "missing"}) {
      auto job = engine->MakeJob(path, true, 5000);
      engine->Queue({job});
      Collect collect;
      DeflateResult r = engine->Deliver(*job, collect);
      EXPECT_EQ(r.outcome, DeflateOutcome::kOpenFailed) << path;
      EXPECT_NE(r.error, 0u) << path;
      EXPECT_FALSE(collect.begun);
    }
    // A file larger than the limit, asked for its size, is refused on opening.
    std::unique_ptr<DeflateEngine> limited = MakeSerialDeflateEngine(4096);
    auto job = limited->MakeJob(paths[3], false, 0);
    Collect collect;
    EXPECT_EQ(limited->Deliver(*job, collect).outcome, DeflateOutcome::kOpenFailed);
  }
  CloseHandle(holder);
}

TEST_F(DeflateEngineTest, DroppingEverythingEndsPromptly) {
  for (int round = 0; round < 3; ++round) {
    std::unique_ptr<DeflateEngine> engine = MakeParallelDeflateEngine(4, 2u << 20, kNoLimit);
    ASSERT_TRUE(engine);
    std::vector<std::shared_ptr<DeflateJob>> jobs;
    for (int copy = 0; copy < 5; ++copy) {
      for (size_t i = 0; i < paths.size(); ++i)
        jobs.push_back(engine->MakeJob(paths[i], true, contents[i].size()));
    }
    engine->Queue(jobs);
    if (round > 0) {
      Collect collect;
      engine->Deliver(*jobs[0], collect);
    }
    engine->DropAll();
    engine->Queue({engine->MakeJob(paths[0], true, contents[0].size())});
  }  // the engine's threads end with it
}

// Waits in Begin until the engine can do nothing more without the writer: every worker
// idle with no wake on the way. What was read ahead by then is all the budget lets in.
class WaitForTheEngine : public Collect {
 public:
  explicit WaitForTheEngine(DeflateEngine& engine) : engine_(engine) {}
  bool Begin() override {
    for (;;) {
      const EngineCounters c = engine_.Counters();
      if (c.workersLaunched > 0 && c.workersIdle == c.workersLaunched) break;
      std::this_thread::yield();
    }
    return Collect::Begin();
  }

 private:
  DeflateEngine& engine_;
};

TEST_F(DeflateEngineTest, ReadingAheadStaysWithinTheBudget) {
  // Three files of twelve pieces behind a writer that waits: the workers fill the budget
  // and the head's own few pieces, no more; every file still arrives whole.
  std::vector<std::string> big;
  for (int i = 0; i < 3; ++i) {
    big.push_back(engine_test::Text(12 * kDeflatePieceBytes + 77, 40 + i));
    WriteFileBytes(scratch / ("big" + std::to_string(i)), big.back());
  }
  const size_t piece = kDeflatePieceBytes + PieceDeflater::Bound(kDeflatePieceBytes);
  for (size_t budget : {size_t{1}, size_t{3} * piece}) {
    SCOPED_TRACE(budget);
    std::unique_ptr<DeflateEngine> engine = MakeParallelDeflateEngine(6, budget, kNoLimit);
    ASSERT_TRUE(engine);
    std::vector<std::shared_ptr<DeflateJob>> jobs;
    for (int i = 0; i < 3; ++i)
      jobs.push_back(engine->MakeJob(scratch / ("big" + std::to_string(i)), true, big[i].size()));
    engine->Queue(jobs);
    for (int i = 0; i < 3; ++i) {
      WaitForTheEngine output(*engine);
      DeflateResult r = engine->Deliver(*jobs[i], output);
      EXPECT_EQ(r.outcome, DeflateOutcome::kComplete);
      EXPECT_TRUE(Inflate(output.bytes) == big[i]);
    }
    const EngineCounters c = engine->Counters();
    EXPECT_GT(c.peakBytes, 0u);
    EXPECT_EQ(c.bytesOverRefunded, 0u);
    // The head may have four pieces beyond the budget; one more is being taken.
    EXPECT_LE(c.peakBytes, budget + 5 * piece);
  }
}

}  // namespace
