// Worker threads that deflate source files ahead of the archive writer. Jobs are taken in
// the order they are submitted (the walk order), except that large files start early,
// largest first, so that the longest job does not begin last; their output waits in
// blocks until the writer takes it in walk order. Output in flight is capped by a memory
// budget, of which jobs taken early may hold half; the job the writer waits on may always
// have a few blocks on the way, so a large file is streamed to the writer and the writer
// never waits for memory that later jobs hold. At most half the workers run jobs taken
// early, so one at least keeps to the walk order and the job the writer waits on always
// finds a worker.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "archive/deflate_source.h"

// Published blocks in order: a vector and a read position, so that a job whose output is
// one block (most files) allocates nothing else.
class BlockQueue {
 public:
  bool empty() const { return next_ == blocks_.size(); }
  size_t size() const { return blocks_.size() - next_; }
  void push(const DeflateBlock& block) {
    if (empty()) clear();
    blocks_.push_back(block);
  }
  DeflateBlock pop() { return blocks_[next_++]; }
  // Every block not taken, for freeing.
  template <class Release>
  void drain(Release release) {
    while (!empty()) release(blocks_[next_++]);
    clear();
  }

 private:
  void clear() {
    blocks_.clear();
    next_ = 0;
  }

  std::vector<DeflateBlock> blocks_;
  size_t next_ = 0;
};

struct DeflateJob {
  DeflateJob(std::string path, uint64_t size) : sourcePath(std::move(path)), expectedSize(size) {}
  ~DeflateJob();
  DeflateJob(const DeflateJob&) = delete;
  DeflateJob& operator=(const DeflateJob&) = delete;

  const std::string sourcePath;
  const uint64_t expectedSize;

  // Guarded by the pool's lock.
  bool claimed = false;      // a worker took it
  bool early = false;        // taken ahead of its turn
  bool finished = false;
  bool abandoned = false;    // the writer no longer wants the output
  bool outOfMemory = false;  // a block could not be allocated
  bool dataTypeKnown = false;
  int dataType = Z_BINARY;
  BlockQueue ready;  // published, not yet taken
  DeflateOutcome outcome;          // once finished
};

// What the writer learns before it starts the entry.
struct DeflateStart {
  bool opened = false;
  bool outOfMemory = false;  // nothing was deflated for want of memory: add the file itself
  int dataType = Z_BINARY;
};

class DeflatePool {
 public:
  // Starts up to `workers` threads; Workers() tells how many started.
  DeflatePool(unsigned workers, size_t budgetBytes, uint64_t maxFileBytes);
  // Abandons what is left and joins the threads.
  ~DeflatePool();
  DeflatePool(const DeflatePool&) = delete;
  DeflatePool& operator=(const DeflatePool&) = delete;

  unsigned Workers() const { return static_cast<unsigned>(threads_.size()); }

  // Null when no memory is left for the job.
  static std::shared_ptr<DeflateJob> MakeJob(const std::string& path, uint64_t size);
  // Queues the jobs in order, waking the workers once for all of them.
  void Submit(const std::vector<std::shared_ptr<DeflateJob>>& jobs);
  std::shared_ptr<DeflateJob> Submit(const std::string& path, uint64_t size);

  // Writer side, one job after another in submission order.
  // Waits until the source was opened (or not) and its data type is known.
  DeflateStart WaitForStart(DeflateJob& job);
  // Gives back `block` (the one taken before, if any) and takes the next block of the
  // job's output; false once the job finished and all was taken, with how it ended.
  bool TakeBlock(DeflateJob& job, DeflateBlock& block, DeflateOutcome& outcome);
  void Release(DeflateBlock& block);
  // Waits for the job to end (soon, when it was abandoned) and tells how it ended.
  DeflateOutcome WaitForEnd(DeflateJob& job);
  // The output is not wanted: the worker stops, blocks are freed.
  void Abandon(DeflateJob& job);
  // Abandons every job, also those submitted from now on.
  void AbandonAll();

 private:
  class Sink;

  void Work();
  std::shared_ptr<DeflateJob> NextJobLocked();
  void Run(DeflateJob& job, bool wanted, z_stream* stream, unsigned char* readBuffer);
  void SetHeadLocked(DeflateJob* job);
  void DropReadyLocked(DeflateJob& job, std::vector<unsigned char*>& toFree);
  // Returns the memory to free (outside the lock), or null when the block is kept.
  unsigned char* ReleaseLocked(DeflateBlock& block);

  const size_t budget_;
  const uint64_t maxFileBytes_;

  std::mutex lock_;
  std::condition_variable queued_;    // workers wait for jobs
  std::condition_variable progress_;  // the writer waits for its job
  std::condition_variable memory_;    // workers wait for room
  std::deque<std::shared_ptr<DeflateJob>> queue_;  // walk order; jobs taken early stay in it
  std::vector<std::shared_ptr<DeflateJob>> large_;  // a heap, largest first
  unsigned maxEarly_ = 0;  // early jobs at a time
  unsigned early_ = 0;
  size_t earlyUsed_ = 0;
  // The job the writer waits on; changed under the lock, peeked at without it.
  std::atomic<DeflateJob*> head_{nullptr};
  size_t used_ = 0;  // capacity of the blocks handed out
  std::vector<unsigned char*> spare_;  // full-size blocks kept for reuse
  bool discardAll_ = false;
  bool stopping_ = false;

  std::vector<std::thread> threads_;
};
