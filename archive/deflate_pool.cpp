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

void FreeAll(std::vector<unsigned char*>& blocks) {
  for (unsigned char* p : blocks) free(p);
  blocks.clear();
}

}  // namespace

DeflateJob::~DeflateJob() {
  for (DeflateBlock& b : ready) free(b.data);
}

class DeflatePool::Sink : public DeflateSink {
 public:
  Sink(DeflatePool& pool, DeflateJob& job) : pool_(pool), job_(job) {}

  bool Acquire(size_t expected, DeflateBlock& block) override {
    size_t capacity = expected >= kBlockBytes ? kBlockBytes : std::max(expected, kMinBlockBytes);
    unsigned char* data = nullptr;
    {
      std::unique_lock<std::mutex> l(pool_.lock_);
      for (;;) {
        if (Unwanted()) return false;
        bool room = &job_ == pool_.head_ ? job_.ready.size() < kHeadBlocks
                                         : pool_.used_ + capacity <= pool_.budget_;
        if (room) break;
        pool_.memory_.wait(l);
      }
      pool_.used_ += capacity;
      if (capacity == kBlockBytes && !pool_.spare_.empty()) {
        data = pool_.spare_.back();
        pool_.spare_.pop_back();
      }
    }
    if (data == nullptr) data = static_cast<unsigned char*>(malloc(capacity));
    if (data == nullptr) {
      std::lock_guard<std::mutex> l(pool_.lock_);
      pool_.used_ -= capacity;
      job_.outOfMemory = true;
      pool_.memory_.notify_all();
      pool_.progress_.notify_all();
      return false;
    }
    block = DeflateBlock{data, capacity, 0};
    return true;
  }

  void Publish(DeflateBlock& block) override {
    std::vector<unsigned char*> toFree;
    {
      std::lock_guard<std::mutex> l(pool_.lock_);
      if (Unwanted()) {
        pool_.ReleaseLocked(block, toFree);
      } else {
        job_.ready.push_back(block);
        if (&job_ == pool_.head_) pool_.progress_.notify_all();
      }
    }
    FreeAll(toFree);
    block = DeflateBlock{};
  }

  void NoteDataType(int dataType) override {
    std::lock_guard<std::mutex> l(pool_.lock_);
    job_.dataType = dataType;
    job_.dataTypeKnown = true;
    if (&job_ == pool_.head_) pool_.progress_.notify_all();
  }

 private:
  bool Unwanted() const { return job_.abandoned || pool_.discardAll_; }

  DeflatePool& pool_;
  DeflateJob& job_;
};

DeflatePool::DeflatePool(unsigned workers, size_t budgetBytes, uint64_t maxFileBytes)
    : budget_(budgetBytes), maxFileBytes_(maxFileBytes) {
  try {
    threads_.reserve(workers);
    for (unsigned i = 0; i < workers; ++i) threads_.emplace_back(&DeflatePool::Work, this);
  } catch (const std::exception&) {
    // Fewer threads than asked: the ones that started do the work.
  }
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

std::shared_ptr<DeflateJob> DeflatePool::Submit(const std::string& path, uint64_t size) {
  std::shared_ptr<DeflateJob> job;
  try {
    job = std::make_shared<DeflateJob>(path, size);
    std::lock_guard<std::mutex> l(lock_);
    if (discardAll_) {
      job->abandoned = true;
      job->finished = true;
    } else {
      queue_.push_back(job);
      queued_.notify_one();
    }
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  return job;
}

void DeflatePool::Work() {
  z_stream stream;
  bool haveStream = InitEntryDeflate(stream);
  unsigned char* readBuffer = static_cast<unsigned char*>(malloc(kReadBytes));
  for (;;) {
    std::shared_ptr<DeflateJob> job;
    {
      std::unique_lock<std::mutex> l(lock_);
      queued_.wait(l, [this] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) break;
      job = std::move(queue_.front());
      queue_.pop_front();
    }
    Run(*job, haveStream && readBuffer != nullptr ? &stream : nullptr, readBuffer);
  }
  if (haveStream) deflateEnd(&stream);
  free(readBuffer);
}

void DeflatePool::Run(DeflateJob& job, z_stream* stream, unsigned char* readBuffer) {
  DeflateOutcome outcome;
  bool wanted;
  {
    std::lock_guard<std::mutex> l(lock_);
    wanted = !job.abandoned && !discardAll_;
    if (wanted && stream == nullptr) job.outOfMemory = true;
  }
  if (wanted && stream != nullptr) {
    Sink sink(*this, job);
    outcome = DeflateSourceFile(job.sourcePath.c_str(), job.expectedSize, maxFileBytes_, *stream,
                                readBuffer, kReadBytes, sink);
  }
  std::vector<unsigned char*> toFree;
  {
    std::lock_guard<std::mutex> l(lock_);
    job.outcome = outcome;
    job.finished = true;
    if (job.abandoned || discardAll_) DropReadyLocked(job, toFree);
    if (&job == head_) progress_.notify_all();
  }
  FreeAll(toFree);
}

void DeflatePool::SetHeadLocked(DeflateJob* job) {
  if (head_ == job) return;
  head_ = job;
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

bool DeflatePool::TakeBlock(DeflateJob& job, DeflateBlock& block) {
  std::unique_lock<std::mutex> l(lock_);
  SetHeadLocked(&job);
  progress_.wait(l, [&job] { return !job.ready.empty() || job.finished; });
  if (job.ready.empty()) return false;
  block = job.ready.front();
  job.ready.pop_front();
  return true;
}

void DeflatePool::Release(DeflateBlock& block) {
  std::vector<unsigned char*> toFree;
  {
    std::lock_guard<std::mutex> l(lock_);
    ReleaseLocked(block, toFree);
  }
  FreeAll(toFree);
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
  for (DeflateBlock& b : job.ready) ReleaseLocked(b, toFree);
  job.ready.clear();
}

void DeflatePool::ReleaseLocked(DeflateBlock& block, std::vector<unsigned char*>& toFree) {
  if (block.data == nullptr) return;
  used_ -= block.capacity;
  if (block.capacity == kBlockBytes && spare_.size() < kSpareBlocks) {
    spare_.push_back(block.data);
  } else {
    toFree.push_back(block.data);
  }
  block = DeflateBlock{};
  memory_.notify_all();
}
