#include "archive/deflate_pool.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <system_error>

namespace {

// Output blocks of large files; small files get blocks of their own size.
constexpr size_t kBlockBytes = 1 << 20;
constexpr size_t kMinBlockBytes = 64;
// What the job at the head of the line may have waiting for the writer.
constexpr size_t kHeadBlocks = 4;
// Reads of the workers: large, so that a file costs few system calls.
constexpr size_t kReadBytes = 256 * 1024;
// Full-size blocks kept for reuse instead of being mapped and faulted in again.
constexpr size_t kSpareBlocks = 32;
// Files from this size on may start ahead of their turn: each keeps a core busy for a
// while, and the last to begin decides when the archive is done.
constexpr uint64_t kEarlyBytes = 4u << 20;

bool Smaller(const std::shared_ptr<DeflateJob>& a, const std::shared_ptr<DeflateJob>& b) {
  return a->expectedSize < b->expectedSize;
}

void FreeAll(std::vector<unsigned char*>& blocks) {
  for (unsigned char* p : blocks) free(p);
  blocks.clear();
}

}  // namespace

DeflateJob::~DeflateJob() {
  ready.drain([](DeflateBlock& b) { free(b.data); });
}

// A worker's output for one job. A filled block is handed to the writer when the next one
// is acquired, and the last one together with the job's end, so that a small file takes
// the pool's lock three times: for its job, its block and its end.
class DeflatePool::Sink : public DeflateSink {
 public:
  Sink(DeflatePool& pool, DeflateJob& job) : pool_(pool), job_(job) {}

  bool Acquire(size_t expected, DeflateBlock& block) override {
    size_t capacity = expected >= kBlockBytes ? kBlockBytes : std::max(expected, kMinBlockBytes);
    unsigned char* data = nullptr;
    unsigned char* toFree = nullptr;
    bool early = false;
    {
      std::unique_lock<std::mutex> l(pool_.lock_);
      toFree = HandOnLocked();
      for (;;) {
        if (Unwanted()) {
          l.unlock();
          free(toFree);
          return false;
        }
        bool head = &job_ == pool_.head_.load();
        early = job_.early && !head;
        bool room = head ? job_.ready.size() < kHeadBlocks
                         : pool_.used_ + capacity <= pool_.budget_ &&
                               (!early || pool_.earlyUsed_ + capacity <= pool_.budget_ / 2);
        if (room) break;
        pool_.memory_.wait(l);
      }
      pool_.used_ += capacity;
      if (early) pool_.earlyUsed_ += capacity;
      if (capacity == kBlockBytes && !pool_.spare_.empty()) {
        data = pool_.spare_.back();
        pool_.spare_.pop_back();
      }
    }
    free(toFree);
    if (data == nullptr) data = static_cast<unsigned char*>(malloc(capacity));
    if (data == nullptr) {
      std::lock_guard<std::mutex> l(pool_.lock_);
      pool_.used_ -= capacity;
      if (early) pool_.earlyUsed_ -= capacity;
      job_.outOfMemory = true;
      pool_.memory_.notify_all();
      pool_.progress_.notify_all();
      return false;
    }
    block = DeflateBlock{data, capacity, 0, early};
    return true;
  }

  void Publish(DeflateBlock& block) override {
    pending_ = block;  // handed on with the next Acquire or at the end
    block = DeflateBlock{};
  }

  void NoteDataType(int dataType) override {
    dataType_ = dataType;
    typeKnown_ = true;
    // The writer waits for it only at the head; elsewhere it goes with the next block.
    if (&job_ == pool_.head_.load()) {
      std::lock_guard<std::mutex> l(pool_.lock_);
      HandOnTypeLocked();
    }
  }

  // At the job's end, under the lock: what is still held goes to the writer. Returns the
  // memory to free outside the lock.
  unsigned char* FinishLocked() {
    HandOnTypeLocked();
    return HandOnBlockLocked();
  }

 private:
  bool Unwanted() const { return job_.abandoned || pool_.discardAll_; }

  unsigned char* HandOnLocked() {
    HandOnTypeLocked();
    return HandOnBlockLocked();
  }

  void HandOnTypeLocked() {
    if (!typeKnown_ || job_.dataTypeKnown) return;
    job_.dataType = dataType_;
    job_.dataTypeKnown = true;
    if (&job_ == pool_.head_.load()) pool_.progress_.notify_all();
  }

  unsigned char* HandOnBlockLocked() {
    if (pending_.data == nullptr) return nullptr;
    unsigned char* toFree = nullptr;
    if (Unwanted()) {
      toFree = pool_.ReleaseLocked(pending_);
    } else {
      try {
        job_.ready.push(pending_);
      } catch (const std::bad_alloc&) {
        toFree = pool_.ReleaseLocked(pending_);
        job_.outOfMemory = true;
      }
      if (&job_ == pool_.head_.load()) pool_.progress_.notify_all();
    }
    pending_ = DeflateBlock{};
    return toFree;
  }

  DeflatePool& pool_;
  DeflateJob& job_;
  DeflateBlock pending_;
  int dataType_ = Z_BINARY;
  bool typeKnown_ = false;
};

DeflatePool::DeflatePool(unsigned workers, size_t budgetBytes, uint64_t maxFileBytes)
    : budget_(budgetBytes), maxFileBytes_(maxFileBytes) {
  try {
    spare_.reserve(kSpareBlocks);
    threads_.reserve(workers);
    for (unsigned i = 0; i < workers; ++i) threads_.emplace_back(&DeflatePool::Work, this);
  } catch (const std::exception&) {
    // Fewer threads than asked: the ones that started do the work.
  }
  std::lock_guard<std::mutex> l(lock_);
  // Half the workers: with more, jobs taken early fill their share of the budget and hold
  // threads that the files in walk order need.
  maxEarly_ = static_cast<unsigned>(threads_.size()) / 2;
}

DeflatePool::~DeflatePool() {
  {
    std::lock_guard<std::mutex> l(lock_);
    stopping_ = true;
    discardAll_ = true;
    memory_.notify_all();
    queued_.notify_all();
  }
  for (std::thread& t : threads_) t.join();
  FreeAll(spare_);
}

std::shared_ptr<DeflateJob> DeflatePool::MakeJob(const std::string& path, uint64_t size) {
  try {
    return std::make_shared<DeflateJob>(path, size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void DeflatePool::Submit(const std::vector<std::shared_ptr<DeflateJob>>& jobs) {
  size_t queued = 0;
  {
    std::lock_guard<std::mutex> l(lock_);
    for (const std::shared_ptr<DeflateJob>& job : jobs) {
      if (!job) continue;
      if (discardAll_) {
        job->abandoned = true;
        job->finished = true;
        continue;
      }
      try {
        queue_.push_back(job);
        ++queued;
        if (job->expectedSize >= kEarlyBytes) {
          large_.push_back(job);
          std::push_heap(large_.begin(), large_.end(), Smaller);
        }
      } catch (const std::bad_alloc&) {
        job->outOfMemory = true;  // the writer adds the file itself
        job->finished = true;
      }
    }
  }
  // Waking a thread costs a system call: once per batch, not once per file.
  if (queued >= threads_.size()) {
    queued_.notify_all();
  } else {
    for (size_t i = 0; i < queued; ++i) queued_.notify_one();
  }
}

std::shared_ptr<DeflateJob> DeflatePool::Submit(const std::string& path, uint64_t size) {
  std::shared_ptr<DeflateJob> job = MakeJob(path, size);
  if (job) Submit(std::vector<std::shared_ptr<DeflateJob>>{job});
  return job;
}

void DeflatePool::Work() {
  z_stream stream;
  bool haveStream = InitEntryDeflate(stream);
  unsigned char* readBuffer = static_cast<unsigned char*>(malloc(kReadBytes));
  for (;;) {
    std::shared_ptr<DeflateJob> job;
    bool wanted;
    {
      std::unique_lock<std::mutex> l(lock_);
      for (;;) {
        job = NextJobLocked();
        if (job || stopping_) break;
        queued_.wait(l);
      }
      if (!job) break;
      wanted = !job->abandoned && !discardAll_;
      if (wanted && (!haveStream || readBuffer == nullptr)) job->outOfMemory = true;
    }
    Run(*job, wanted, haveStream && readBuffer != nullptr ? &stream : nullptr, readBuffer);
  }
  if (haveStream) deflateEnd(&stream);
  free(readBuffer);
}

std::shared_ptr<DeflateJob> DeflatePool::NextJobLocked() {
  std::shared_ptr<DeflateJob> job;
  if (early_ < maxEarly_) {
    while (!large_.empty() && large_.front()->claimed) {
      std::pop_heap(large_.begin(), large_.end(), Smaller);
      large_.pop_back();
    }
    if (!large_.empty()) {
      std::pop_heap(large_.begin(), large_.end(), Smaller);
      job = std::move(large_.back());
      large_.pop_back();
      job->claimed = true;
      job->early = true;
      ++early_;
      return job;
    }
  }
  while (!queue_.empty()) {
    job = std::move(queue_.front());
    queue_.pop_front();
    if (!job->claimed) {
      job->claimed = true;
      return job;
    }
  }
  return nullptr;
}

void DeflatePool::Run(DeflateJob& job, bool wanted, z_stream* stream, unsigned char* readBuffer) {
  DeflateOutcome outcome;
  Sink sink(*this, job);
  if (wanted && stream != nullptr) {
    try {
      outcome = DeflateSourceFile(job.sourcePath.c_str(), job.expectedSize, maxFileBytes_,
                                  *stream, readBuffer, kReadBytes, sink);
    } catch (const std::bad_alloc&) {
      outcome.stopped = true;
      std::lock_guard<std::mutex> l(lock_);
      job.outOfMemory = true;
    }
  }
  std::vector<unsigned char*> toFree;
  {
    std::lock_guard<std::mutex> l(lock_);
    unsigned char* last = sink.FinishLocked();
    if (last != nullptr) toFree.push_back(last);
    job.outcome = outcome;
    job.finished = true;
    if (job.early) --early_;
    if (job.abandoned || discardAll_) DropReadyLocked(job, toFree);
    if (&job == head_.load()) progress_.notify_all();
  }
  FreeAll(toFree);
}

void DeflatePool::SetHeadLocked(DeflateJob* job) {
  if (head_.load() == job) return;
  head_.store(job);
  memory_.notify_all();  // the new head may go past the budget
}

DeflateStart DeflatePool::WaitForStart(DeflateJob& job) {
  std::unique_lock<std::mutex> l(lock_);
  SetHeadLocked(&job);
  progress_.wait(l, [&job] { return job.finished || job.dataTypeKnown || job.outOfMemory; });
  DeflateStart start;
  start.outOfMemory = job.outOfMemory;
  start.opened = job.finished ? job.outcome.opened : !job.outOfMemory || job.dataTypeKnown;
  start.dataType = job.dataTypeKnown ? job.dataType : job.outcome.dataType;
  return start;
}

bool DeflatePool::TakeBlock(DeflateJob& job, DeflateBlock& block, DeflateOutcome& outcome) {
  unsigned char* toFree;
  bool taken;
  {
    std::unique_lock<std::mutex> l(lock_);
    toFree = ReleaseLocked(block);
    SetHeadLocked(&job);
    progress_.wait(l, [&job] { return !job.ready.empty() || job.finished; });
    taken = !job.ready.empty();
    if (taken) {
      block = job.ready.pop();
    } else {
      outcome = job.outcome;
    }
  }
  free(toFree);
  return taken;
}

void DeflatePool::Release(DeflateBlock& block) {
  unsigned char* toFree;
  {
    std::lock_guard<std::mutex> l(lock_);
    toFree = ReleaseLocked(block);
  }
  free(toFree);
}

DeflateOutcome DeflatePool::WaitForEnd(DeflateJob& job) {
  std::unique_lock<std::mutex> l(lock_);
  SetHeadLocked(&job);
  progress_.wait(l, [&job] { return job.finished; });
  return job.outcome;
}

void DeflatePool::Abandon(DeflateJob& job) {
  std::vector<unsigned char*> toFree;
  {
    std::lock_guard<std::mutex> l(lock_);
    job.abandoned = true;
    DropReadyLocked(job, toFree);
    memory_.notify_all();  // its worker may be waiting for room
  }
  FreeAll(toFree);
}

void DeflatePool::AbandonAll() {
  std::lock_guard<std::mutex> l(lock_);
  discardAll_ = true;
  memory_.notify_all();
}

void DeflatePool::DropReadyLocked(DeflateJob& job, std::vector<unsigned char*>& toFree) {
  job.ready.drain([&](DeflateBlock& b) {
    unsigned char* data = ReleaseLocked(b);
    if (data != nullptr) toFree.push_back(data);
  });
}

unsigned char* DeflatePool::ReleaseLocked(DeflateBlock& block) {
  unsigned char* data = block.data;
  if (data == nullptr) return nullptr;
  used_ -= block.capacity;
  if (block.early) earlyUsed_ -= block.capacity;
  if (block.capacity == kBlockBytes && spare_.size() < kSpareBlocks) {
    spare_.push_back(data);  // reserved: never allocates
    data = nullptr;
  }
  block = DeflateBlock{};
  memory_.notify_all();
  return data;
}
