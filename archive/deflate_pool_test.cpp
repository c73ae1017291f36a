// The deflate workers under memory pressure: output arrives whole and in order, jobs that
// are abandoned free their memory, and nothing waits forever.
#include "archive/deflate_pool.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/zip_test_util.h"
#include "archive/zipper.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::ScratchFolder;
using testing_support::WriteFileBytes;

std::string Inflate(const std::string& raw) {
  z_stream s = {};
  EXPECT_EQ(inflateInit2(&s, -MAX_WBITS), Z_OK);
  std::string out;
  char buffer[65536];
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.data()));
  s.avail_in = static_cast<uInt>(raw.size());
  int result = Z_OK;
  while (result == Z_OK) {
    s.next_out = reinterpret_cast<Bytef*>(buffer);
    s.avail_out = sizeof buffer;
    result = inflate(&s, Z_NO_FLUSH);
    out.append(buffer, sizeof buffer - s.avail_out);
  }
  EXPECT_EQ(result, Z_STREAM_END);
  inflateEnd(&s);
  return out;
}

// Everything a job produced, taken as the writer takes it.
std::string Drain(DeflatePool& pool, DeflateJob& job, DeflateOutcome& outcome) {
  DeflateStart start = pool.WaitForStart(job);
  EXPECT_TRUE(start.opened);
  std::string out;
  DeflateBlock block;
  while (pool.TakeBlock(job, block, outcome)) {
    out.append(reinterpret_cast<const char*>(block.data), block.used);
  }
  EXPECT_EQ(block.data, nullptr);  // given back
  EXPECT_TRUE(pool.WaitForEnd(job).complete == outcome.complete);
  return out;
}

class DeflatePoolTest : public ::testing::Test {
 protected:
  DeflatePoolTest() {
    for (int i = 0; i < 10; ++i) {
      // Noise does not shrink: every file needs several blocks, far more than the budget.
      // Two are large enough to be taken ahead of their turn.
      size_t noise = (i == 3 || i == 7 ? 5u << 20 : 2u << 20) + i * 1000u;
      contents.push_back(i % 2 ? zip_test::NoiseBytes(noise, i)
                               : std::string(100 + i, static_cast<char>('a' + i)));
      paths.push_back(scratch / ("f" + std::to_string(i)));
      WriteFileBytes(paths.back(), contents.back());
    }
  }

  ScratchFolder scratch{"pool"};
  std::vector<std::string> contents;
  std::vector<std::string> paths;
};

TEST_F(DeflatePoolTest, OutputArrivesWholeAndInOrderWithinATinyBudget) {
  DeflatePool pool(4, 64 * 1024, CZipper::kMaxFileBytes);
  ASSERT_EQ(pool.Workers(), 4u);
  std::vector<std::shared_ptr<DeflateJob>> jobs;
  for (const std::string& p : paths) jobs.push_back(pool.Submit(p, contents[jobs.size()].size()));
  for (size_t i = 0; i < jobs.size(); ++i) {
    SCOPED_TRACE(i);
    DeflateOutcome outcome;
    std::string raw = Drain(pool, *jobs[i], outcome);
    EXPECT_TRUE(outcome.complete);
    EXPECT_FALSE(outcome.stopped);
    EXPECT_EQ(outcome.bytesRead, contents[i].size());
    EXPECT_EQ(outcome.bytesDeflated, contents[i].size());
    EXPECT_EQ(outcome.crc, crc32(0, reinterpret_cast<const Bytef*>(contents[i].data()),
                                 static_cast<uInt>(contents[i].size())));
    EXPECT_TRUE(Inflate(raw) == contents[i]);
  }
}

TEST_F(DeflatePoolTest, AbandonedJobsFreeTheirRoom) {
  DeflatePool pool(3, 64 * 1024, CZipper::kMaxFileBytes);
  std::vector<std::shared_ptr<DeflateJob>> jobs;
  for (const std::string& p : paths) jobs.push_back(pool.Submit(p, 0));
  std::shared_ptr<DeflateJob> missing = pool.Submit(scratch / "missing", 10);
  for (size_t i = 0; i < jobs.size(); ++i) {
    if (i % 3 == 1) {
      // Given up after its first block, as the writer does when an archive write fails.
      DeflateBlock block;
      DeflateOutcome outcome;
      pool.WaitForStart(*jobs[i]);
      if (pool.TakeBlock(*jobs[i], block, outcome)) pool.Release(block);
      pool.Abandon(*jobs[i]);
      pool.WaitForEnd(*jobs[i]);
      continue;
    }
    DeflateOutcome outcome;
    EXPECT_TRUE(Inflate(Drain(pool, *jobs[i], outcome)) == contents[i]) << i;
  }
  EXPECT_FALSE(pool.WaitForStart(*missing).opened);
  EXPECT_FALSE(pool.WaitForEnd(*missing).opened);
}

TEST_F(DeflatePoolTest, AbandoningEverythingEndsPromptly) {
  auto pool = std::make_unique<DeflatePool>(2, 64 * 1024, CZipper::kMaxFileBytes);
  std::vector<std::shared_ptr<DeflateJob>> jobs;
  for (const std::string& p : paths) jobs.push_back(pool->Submit(p, 0));
  DeflateOutcome outcome;
  EXPECT_TRUE(Inflate(Drain(*pool, *jobs[0], outcome)) == contents[0]);
  pool->AbandonAll();
  EXPECT_TRUE(pool->Submit(paths[0], 0)->abandoned);
  pool.reset();  // joins the workers, which stop at their next block
}

}  // namespace
