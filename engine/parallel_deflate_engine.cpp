// The parallel engine: worker threads read the queued files ahead of the writer, in walk
// order, a piece at a time, and deflate the pieces; the writer takes each file's pieces in
// order. A large file keeps every worker busy: one reads its next piece while the others
// deflate the pieces read before. One thread at a time reads a given file, in order, so
// the CRC and the reading rules stay those of one sequential read.
//
// Memory: every piece read counts its input and output room against the budget until the
// writer has taken it. Files are read in walk order; a file waits while the budget is full,
// except the one the writer waits on (the head), which may always have a few pieces on the
// way: the writer then never waits for memory that later files hold, and the head always
// finds a worker, since workers take reads in walk order.
#include <cstdlib>
#include <deque>
#include <exception>
#include <list>
#include <mutex>
#include <condition_variable>
#include <new>
#include <thread>

#include <libdeflate.h>

#include "engine/deflate_engine.h"
#include "engine/piece_buffer.h"
#include "engine/piece_deflate.h"
#include "engine/source_reader.h"

namespace {

// Pieces the head may have read and not yet written beyond the budget.
constexpr size_t kHeadPieces = 4;

struct Piece {
  enum class State { Read, Deflating, Deflated, Freed };
  State state = State::Read;
  PieceBuffer in;
  size_t inSize = 0;
  bool last = false;
  unsigned char* out = nullptr;
  size_t outRoom = 0;
  size_t outSize = 0;  // 0: deflate failed for want of memory
  size_t charge = 0;   // counted against the budget
  // The reader's totals after this piece.
  uint64_t bytesRead = 0;
  uint64_t bytesKept = 0;
  uint32_t crc = 0;
};

struct PoolJob;
using JobPtr = std::shared_ptr<PoolJob>;

struct PoolJob : DeflateJob {
  using DeflateJob::DeflateJob;
  ~PoolJob() override {
    for (Piece& p : pieces) {
      free(p.in.data);
      free(p.out);
    }
  }

  // Guarded by the engine's lock.
  bool abandoned = false;
  bool readerBusy = false;  // a worker reads it now
  bool openKnown = false;
  bool opened = false;
  bool readDone = false;  // nothing more is read: ended, failed, or abandoned
  bool outOfMemory = false;
  bool inUnread = false;
  std::list<JobPtr>::iterator unreadAt;
  std::deque<Piece> pieces;  // every piece read; references stay valid as it grows
  size_t nextToWrite = 0;
  bool complete = false;  // once readDone: read to its end
  DWORD error = 0;        // once known: why the source could not be opened or read

  // The reader's own while readerBusy.
  ScopedFileHandle file;
  std::unique_ptr<SourceReader> reader;
  uint32_t crc = 0;
};

class ParallelDeflateEngine : public DeflateEngine {
 public:
  ParallelDeflateEngine(unsigned workers, size_t budgetBytes, uint64_t maxFileBytes)
      : budget_(budgetBytes), maxFileBytes_(maxFileBytes), spareLimit_(workers + 2) {
    try {
      threads_.reserve(workers);
      for (unsigned i = 0; i < workers; ++i)
        threads_.emplace_back(&ParallelDeflateEngine::Work, this);
    } catch (const std::exception&) {
      // Fewer threads than asked: the ones that started do the work.
    }
  }

  ~ParallelDeflateEngine() override {
    {
      std::lock_guard<std::mutex> l(lock_);
      stopping_ = true;
      discardAll_ = true;
      work_.notify_all();
    }
    for (std::thread& t : threads_) t.join();
    for (unsigned char* p : spareIn_) free(p);
    for (unsigned char* p : spareOut_) free(p);
  }

  unsigned Workers() const { return static_cast<unsigned>(threads_.size()); }

  std::shared_ptr<DeflateJob> MakeJob(const std::string& path, bool sizeKnown,
                                      uint64_t expectedSize) override {
    try {
      return std::make_shared<PoolJob>(path, sizeKnown, expectedSize);
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
  }

  void Queue(const std::vector<std::shared_ptr<DeflateJob>>& jobs) override {
    size_t queued = 0;
    {
      std::lock_guard<std::mutex> l(lock_);
      for (const std::shared_ptr<DeflateJob>& base : jobs) {
        if (!base) continue;
        JobPtr job = std::static_pointer_cast<PoolJob>(base);
        if (discardAll_) {
          job->abandoned = true;
          job->readDone = true;
          continue;
        }
        try {
          job->unreadAt = unread_.insert(unread_.end(), job);
          job->inUnread = true;
          ++queued;
        } catch (const std::bad_alloc&) {
          job->outOfMemory = true;  // the writer adds the file itself
          job->readDone = true;
        }
      }
    }
    // Waking a thread costs a system call: once per batch, not once per file.
    if (queued >= threads_.size()) {
      work_.notify_all();
    } else {
      for (size_t i = 0; i < queued; ++i) work_.notify_one();
    }
  }

  DeflateResult Deliver(DeflateJob& base, EntryOutput& output) override {
    PoolJob& job = static_cast<PoolJob&>(base);
    DeflateResult result;
    std::unique_lock<std::mutex> l(lock_);
    SetHeadLocked(&job);
    progress_.wait(l, [&job] { return job.openKnown || job.readDone; });
    result.opened = job.opened;
    if (!job.opened) {
      result.outOfMemory = job.outOfMemory;
      result.error = job.error;
      DropLocked(job);
      return result;
    }
    l.unlock();
    bool begun = output.Begin();
    l.lock();
    if (!begun) {
      DropLocked(job);
      return result;
    }
    result.begun = true;
    for (;;) {
      progress_.wait(l, [&job] {
        return (job.nextToWrite < job.pieces.size() &&
                job.pieces[job.nextToWrite].state == Piece::State::Deflated) ||
               (job.readDone && job.nextToWrite == job.pieces.size());
      });
      if (job.nextToWrite == job.pieces.size()) {
        result.outOfMemory = job.outOfMemory;
        result.complete = job.complete && !job.outOfMemory;
        result.error = job.error;
        head_ = nullptr;
        return result;
      }
      Piece& piece = job.pieces[job.nextToWrite];
      if (piece.outSize == 0) {
        result.outOfMemory = true;
        DropLocked(job);
        return result;
      }
      l.unlock();
      bool written = output.Write(piece.out, piece.outSize);
      l.lock();
      ++job.nextToWrite;
      if (!written) {
        FreePieceLocked(piece);
        DropLocked(job);
        return result;
      }
      result.bytesRead = piece.bytesRead;
      result.bytesKept = piece.bytesKept;
      result.crc = piece.crc;
      FreePieceLocked(piece);
    }
  }

  void Drop(DeflateJob& base) override {
    std::lock_guard<std::mutex> l(lock_);
    DropLocked(static_cast<PoolJob&>(base));
  }

  void DropAll() override {
    std::lock_guard<std::mutex> l(lock_);
    discardAll_ = true;
    // Jobs being read leave the list when their reader lets go.
    std::vector<JobPtr> jobs(unread_.begin(), unread_.end());
    for (const JobPtr& job : jobs) DropLocked(*job);
  }

 private:
  void SetHeadLocked(PoolJob* job) {
    if (head_ == job) return;
    head_ = job;
    if (memoryWaiters_) work_.notify_all();  // the new head may go past the budget
  }

  // The caller holds a reference to the job.
  void DropLocked(PoolJob& job) {
    job.abandoned = true;
    for (size_t i = job.nextToWrite; i < job.pieces.size(); ++i) {
      Piece& p = job.pieces[i];
      if (p.state != Piece::State::Deflating) FreePieceLocked(p);  // a worker frees it after
    }
    if (!job.readerBusy) EndReadingLocked(job);
  }

  // No more is read of the job; the file is closed. The caller holds a reference to the job.
  void EndReadingLocked(PoolJob& job) {
    job.readDone = true;
    if (job.inUnread) {
      unread_.erase(job.unreadAt);
      job.inUnread = false;
    }
    job.file.reset();
    job.reader.reset();
    progress_.notify_all();
  }

  void FreePieceLocked(Piece& p) {
    if (p.state == Piece::State::Freed) return;
    ReturnBuffer(p.in.data, p.in.capacity == kDeflatePieceBytes, spareIn_);
    ReturnBuffer(p.out, p.outRoom == PieceDeflater::Bound(kDeflatePieceBytes), spareOut_);
    p.in = PieceBuffer{};
    p.out = nullptr;
    used_ -= p.charge;
    p.charge = 0;
    p.state = Piece::State::Freed;
    if (memoryWaiters_) {
      memoryWaiters_ = false;
      work_.notify_all();
    }
  }

  // Full-size buffers are kept for reuse instead of being mapped and faulted in again.
  void ReturnBuffer(unsigned char* data, bool fullSize, std::vector<unsigned char*>& spares) {
    if (data == nullptr) return;
    if (fullSize && spares.size() < spareLimit_) {
      try {
        spares.push_back(data);
        return;
      } catch (const std::bad_alloc&) {
      }
    }
    free(data);
  }

  unsigned char* TakeSpareLocked(std::vector<unsigned char*>& spares) {
    if (spares.empty()) return nullptr;
    unsigned char* data = spares.back();
    spares.pop_back();
    return data;
  }

  static size_t Charge(size_t capacity) { return capacity + PieceDeflater::Bound(capacity); }

  // The file whose next piece is read now: the first in walk order that nobody reads, if
  // the budget has room for it (or it is the head).
  JobPtr NextReadLocked() {
    for (const JobPtr& job : unread_) {
      if (job->readerBusy) continue;
      size_t offset = job->pieces.size() * kDeflatePieceBytes;
      size_t charge = Charge(FirstPieceCapacity(job->expectedSize, offset));
      bool room = used_ + charge <= budget_;
      if (job.get() == head_ && job->pieces.size() - job->nextToWrite < kHeadPieces) room = true;
      if (room) return job;
      memoryWaiters_ = true;
      return nullptr;  // later files wait for their turn
    }
    return nullptr;
  }

  void Work() {
    PieceDeflater deflater;
    std::unique_lock<std::mutex> l(lock_);
    for (;;) {
      if (stopping_) return;
      if (!tasks_.empty()) {
        Task task = std::move(tasks_.front());
        tasks_.pop_front();
        Deflate(deflater, *task.job, task.job->pieces[task.index], l);
        continue;
      }
      JobPtr job = NextReadLocked();
      if (job) {
        Read(deflater, job, l);
        continue;
      }
      work_.wait(l);
    }
  }

  // Deflates a piece read before; called and returning with the lock held.
  void Deflate(PieceDeflater& deflater, PoolJob& job, Piece& piece,
               std::unique_lock<std::mutex>& l) {
    if (job.abandoned || discardAll_ || piece.state != Piece::State::Read) {
      FreePieceLocked(piece);
      return;
    }
    piece.state = Piece::State::Deflating;
    size_t room = PieceDeflater::Bound(piece.in.capacity);
    unsigned char* out =
        room == PieceDeflater::Bound(kDeflatePieceBytes) ? TakeSpareLocked(spareOut_) : nullptr;
    l.unlock();
    if (out == nullptr) out = static_cast<unsigned char*>(malloc(room));
    size_t size =
        out != nullptr ? deflater.Deflate(piece.in.data, piece.inSize, piece.last, out, room) : 0;
    l.lock();
    piece.out = out;
    piece.outRoom = room;
    piece.outSize = size;
    ReturnBuffer(piece.in.data, piece.in.capacity == kDeflatePieceBytes, spareIn_);
    piece.in = PieceBuffer{};
    piece.state = Piece::State::Deflated;
    if (size == 0) job.outOfMemory = true;
    if (job.abandoned || discardAll_) {
      FreePieceLocked(piece);
    } else if (&job == head_) {
      progress_.notify_all();
    }
  }

  // Reads the job's next piece; called and returning with the lock held. The last piece
  // of a file is deflated at once by the same worker: most files are one piece.
  void Read(PieceDeflater& deflater, const JobPtr& held, std::unique_lock<std::mutex>& l) {
    PoolJob& job = *held;
    job.readerBusy = true;
    size_t offset = job.pieces.size() * kDeflatePieceBytes;
    PieceBuffer in;
    in.capacity = FirstPieceCapacity(job.expectedSize, offset);
    if (in.capacity == kDeflatePieceBytes) in.data = TakeSpareLocked(spareIn_);
    size_t charge = Charge(in.capacity);
    used_ += charge;
    l.unlock();

    bool ok = true;
    if (in.data == nullptr) in.data = static_cast<unsigned char*>(malloc(in.capacity));
    if (in.data == nullptr) ok = false;
    bool openFailed = false;
    DWORD openError = 0;
    if (ok && !job.file && !job.reader) {
      job.file = OpenSourceFile(job.sourcePath.c_str(), job.sizeKnown, maxFileBytes_);
      if (!job.file) {
        openFailed = true;
        openError = GetLastError();
      } else {
        job.reader.reset(new (std::nothrow) SourceReader(job.file.get(), maxFileBytes_));
        if (!job.reader) ok = false;
      }
    }
    size_t size = 0;
    if (ok && !openFailed) ok = ReadPiece(*job.reader, in, size);
    bool last = false;
    if (ok && !openFailed) {
      job.crc = libdeflate_crc32(job.crc, in.data, size);
      last = job.reader->finished();
    }
    // Closed here, not under the lock: most files end with their first piece.
    if (last || !ok) job.file.reset();

    l.lock();
    job.readerBusy = false;
    if (openFailed || !ok || job.abandoned || discardAll_) {
      ReturnBuffer(in.data, in.capacity == kDeflatePieceBytes, spareIn_);
      used_ -= charge;
      if (!ok) job.outOfMemory = true;
      if (!openFailed && ok) job.openKnown = job.opened = true;
      if (openFailed) {
        job.openKnown = true;
        job.error = openError;
      }
      EndReadingLocked(job);
      if (memoryWaiters_) {
        memoryWaiters_ = false;
        work_.notify_all();
      }
      return;
    }
    job.openKnown = job.opened = true;
    size_t newCharge = Charge(in.capacity);  // the buffer may have grown
    used_ += newCharge - charge;
    Piece* piece = nullptr;
    try {
      job.pieces.emplace_back();
      piece = &job.pieces.back();
    } catch (const std::bad_alloc&) {
      ReturnBuffer(in.data, in.capacity == kDeflatePieceBytes, spareIn_);
      used_ -= newCharge;
      job.outOfMemory = true;
      EndReadingLocked(job);
      return;
    }
    piece->in = in;
    piece->inSize = size;
    piece->last = last;
    piece->charge = newCharge;
    piece->bytesRead = job.reader->result().bytesRead;
    piece->bytesKept = job.reader->result().bytesKept;
    piece->crc = job.crc;
    if (last) {
      job.complete = job.reader->result().complete;
      job.error = job.reader->result().error;
      EndReadingLocked(job);
      Deflate(deflater, job, *piece, l);
      return;
    }
    size_t index = job.pieces.size() - 1;
    try {
      tasks_.push_back(Task{held, index});
      work_.notify_one();
    } catch (const std::bad_alloc&) {
      Deflate(deflater, job, *piece, l);  // no room to hand it on: deflate it here
    }
  }

  struct Task {
    JobPtr job;
    size_t index;
  };

  const size_t budget_;
  const uint64_t maxFileBytes_;
  const size_t spareLimit_;

  std::mutex lock_;
  std::condition_variable work_;      // workers wait for something to do
  std::condition_variable progress_;  // the writer waits for its job
  std::list<JobPtr> unread_;          // walk order: files with more to read
  std::deque<Task> tasks_;            // pieces read, waiting to be deflated
  PoolJob* head_ = nullptr;
  size_t used_ = 0;
  bool memoryWaiters_ = false;  // a read waits for room in the budget
  std::vector<unsigned char*> spareIn_;
  std::vector<unsigned char*> spareOut_;
  bool discardAll_ = false;
  bool stopping_ = false;

  std::vector<std::thread> threads_;
};

}  // namespace

std::unique_ptr<DeflateEngine> MakeParallelDeflateEngine(unsigned workers, size_t budgetBytes,
                                                         uint64_t maxFileBytes) {
  std::unique_ptr<ParallelDeflateEngine> engine(
      new (std::nothrow) ParallelDeflateEngine(workers, budgetBytes, maxFileBytes));
  if (!engine || engine->Workers() == 0) return nullptr;
  return engine;
}
