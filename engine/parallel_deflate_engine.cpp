// The parallel engine: worker threads read the queued files ahead of the writer, in walk
// order, a piece at a time, and deflate the pieces; the writer takes each file's pieces in
// order. A large file keeps every worker busy: one reads its next piece while the others
// deflate the pieces read before. One thread at a time reads a given file, in order, so
// the CRC and the reading rules stay those of one sequential read. Small files go to a
// worker in batches, read and deflated together and handed back with one hold of the
// lock, so that the lock is not taken by every thread for every file.
//
// Memory: every piece read counts its input and output room against the budget, its input
// room until it is deflated (the buffer goes back then), its output room until the writer
// has taken it. Files are read in walk order; a file waits while the budget is full,
// except the one the writer waits on (the head), which may always have a few pieces on the
// way: the writer then never waits for memory that later files hold, and the head always
// finds a worker, since workers take reads in walk order.
#include <algorithm>
#include <cstdlib>
#include <deque>
#include <map>
#include <memory>
#include <new>
#include <vector>

#include <libdeflate.h>

#include "engine/deflate_engine.h"
#include "engine/deflated_ahead.h"
#include "engine/piece_buffer.h"
#include "engine/piece_deflate.h"
#include "engine/source_reader.h"
#include "platform/base/thread_kit.h"

namespace {

using thread_kit::kEveryone;

// Pieces the head may have read and not yet written beyond the budget.
constexpr size_t kHeadPieces = 4;
// A worker takes up to this many small files at once, of at most this much data together.
constexpr size_t kBatchFiles = 16;
constexpr size_t kBatchBytes = 256u << 10;

// The lock's channels: workers wait for work, the writer for its file.
constexpr size_t kWorkers = 0;
constexpr size_t kWriter = 1;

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

// A job's pieces in order, each at an address of its own that stays as more come (workers
// and the writer hold references to them). Nothing is allocated for a job without pieces:
// a std::deque takes about 600 bytes for its map and first block even for a file of one
// piece, which a tree of many small files would pay for every file listed.
class PieceList {
 public:
  bool empty() const { return pieces_.empty(); }
  size_t size() const { return pieces_.size(); }
  Piece& operator[](size_t i) { return *pieces_[i]; }
  Piece& back() { return *pieces_.back(); }
  // Throws std::bad_alloc, the list then as it was.
  void emplace_back() {
    std::unique_ptr<Piece> piece(new Piece());
    pieces_.push_back(std::move(piece));
  }

 private:
  std::vector<std::unique_ptr<Piece>> pieces_;
};

enum class JobState {
  kWaiting,   // listed for reading, nobody reads it now (its file may be open)
  kReading,   // a worker reads its next piece: the file and the reader are that worker's
  kDropping,  // as kReading, and its output is no longer wanted
  kRead,      // nothing more is read; `end` says how the reading ended
  kDropped,   // its output is not wanted and nothing more is read
};

struct PoolJob;
using JobPtr = std::shared_ptr<PoolJob>;

struct PoolJob : DeflateJob {
  using DeflateJob::DeflateJob;
  ~PoolJob() override {
    for (size_t i = 0; i < pieces.size(); ++i) {
      free(pieces[i].in.data);
      free(pieces[i].out);
    }
  }

  // Guarded by the engine's lock.
  uint64_t order = 0;  // in walk order
  JobState state = JobState::kWaiting;
  DeflateOutcome end = DeflateOutcome::kNoMemory;  // once kRead
  DWORD error = 0;
  PieceList pieces;  // every piece read
  size_t nextToWrite = 0;

  // The reader's own while kReading or kDropping.
  ScopedFileHandle file;
  std::unique_ptr<SourceReader> reader;
  uint32_t crc = 0;
};

// A read a worker took: the job's next piece, with its buffer and its charge.
struct Claim {
  JobPtr job;
  PieceBuffer in;
  size_t charge = 0;
  // What the read found, outside the lock.
  DeflateOutcome failure = DeflateOutcome::kComplete;  // kComplete: the piece was read
  size_t size = 0;
  bool last = false;
  unsigned char* out = nullptr;
  size_t outRoom = 0;
  size_t outSize = 0;
};

// Output buffers of a piece the writer took, given back at its next hold of the lock.
struct Taken {
  unsigned char* out;
  size_t outRoom;
  size_t charge;
};

size_t Charge(size_t capacity) { return capacity + PieceDeflater::Bound(capacity); }

struct Shared {
  Shared(size_t budget, size_t spares)
      : inPool(kDeflatePieceBytes, spares, budget),
        outPool(PieceDeflater::Bound(kDeflatePieceBytes), spares, ~size_t{0}) {}

  std::map<uint64_t, JobPtr> unread;  // walk order: files with more to read, nobody reading
  std::deque<std::pair<JobPtr, size_t>> tasks;  // pieces read, waiting to be deflated
  std::vector<Taken> taken;
  uint64_t nextOrder = 1;
  uint64_t head = 0;  // the order of the file the writer waits on
  bool writerWaits = false;
  unsigned idle = 0;
  size_t pokes = 0;            // wakes sent to idle workers and not yet taken
  bool memoryWaiters = false;  // a read waits for room in the budget
  bool discardAll = false;
  bool stopping = false;
  thread_kit::BufferPool inPool;   // counts the budget: a piece's input and output room
  thread_kit::BufferPool outPool;  // keeps whole output buffers
};

using Hold = thread_kit::Guarded<Shared, 2>::Hold;

class ParallelDeflateEngine : public DeflateEngine {
 public:
  ParallelDeflateEngine(unsigned workers, size_t budgetBytes, uint64_t maxFileBytes)
      : maxFileBytes_(maxFileBytes), shared_(budgetBytes, workers + 2), crew_(workers) {
    Launch(1);  // more as the work comes
  }

  ~ParallelDeflateEngine() override {
    {
      Hold h(shared_);
      h->stopping = true;
      h->discardAll = true;
      h.Mark(kEveryone, kWorkers);
    }
    crew_.JoinAll();
    Hold h(shared_);
    GiveBackTaken(h);
  }

  unsigned Workers() const { return crew_.Launched(); }

  std::shared_ptr<DeflateJob> MakeJob(const std::string& path, bool sizeKnown,
                                      uint64_t expectedSize) override {
    try {
      return std::make_shared<PoolJob>(path, sizeKnown, expectedSize);
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
  }

  void Queue(const std::vector<std::shared_ptr<DeflateJob>>& jobs) override {
    size_t launch = 0;
    {
      Hold h(shared_);
      size_t queued = 0;
      for (const std::shared_ptr<DeflateJob>& base : jobs) {
        if (!base) continue;
        JobPtr job = std::static_pointer_cast<PoolJob>(base);
        job->order = h->nextOrder++;
        if (h->discardAll) {
          job->state = JobState::kDropped;
          continue;
        }
        try {
          h->unread.emplace(job->order, job);
          ++queued;
        } catch (const std::bad_alloc&) {
          End(*job, DeflateOutcome::kNoMemory);  // the writer adds the file itself
        }
      }
      // Waking a thread costs a system call: once per batch of files, not once per file.
      launch = Poke(h, (queued + kBatchFiles - 1) / kBatchFiles);
    }
    Launch(launch);
  }

  DeflateResult Deliver(DeflateJob& base, EntryOutput& output) override {
    PoolJob& job = static_cast<PoolJob&>(base);
    DeflateResult result;
    Hold h(shared_);
    GiveBackTaken(h);
    SetHead(h, job.order);
    WaitForWriter(h, [&job] { return !job.pieces.empty() || Over(job); });
    if (job.pieces.empty() && job.end != DeflateOutcome::kOutOfMemory) {
      result.outcome = job.state == JobState::kRead ? job.end : DeflateOutcome::kNotBegun;
      result.error = job.error;
      Drop(h, job);
      return result;
    }
    h.Release();
    bool begun = output.Begin();
    h.Possess();
    if (!begun) {
      result.outcome = DeflateOutcome::kNotBegun;
      Drop(h, job);
      return result;
    }
    for (;;) {
      GiveBackTaken(h);
      WaitForWriter(h, [&job] {
        return (job.nextToWrite < job.pieces.size() &&
                job.pieces[job.nextToWrite].state == Piece::State::Deflated) ||
               (Over(job) && job.nextToWrite == job.pieces.size());
      });
      if (job.nextToWrite == job.pieces.size()) {
        result.outcome = job.state == JobState::kRead ? job.end : DeflateOutcome::kWriteFailed;
        result.error = job.error;
        return result;
      }
      Piece& piece = job.pieces[job.nextToWrite++];
      if (piece.outSize == 0) {
        result.outcome = DeflateOutcome::kOutOfMemory;
        FreePiece(h, piece);
        Drop(h, job);
        return result;
      }
      // Given back at the writer's next hold of the lock, not with a hold of its own.
      const unsigned char* out = piece.out;
      const size_t outSize = piece.outSize;
      TakePiece(h, piece);
      const bool last = job.state == JobState::kRead && job.nextToWrite == job.pieces.size();
      const DeflateOutcome end = job.end;
      const DWORD error = job.error;
      h.Release();
      const bool written = output.Write(out, outSize);
      if (!written) {
        h.Possess();
        result.outcome = DeflateOutcome::kWriteFailed;
        Drop(h, job);
        return result;
      }
      result.bytesRead = piece.bytesRead;
      result.bytesKept = piece.bytesKept;
      result.crc = piece.crc;
      if (last) {
        result.outcome = end;
        result.error = error;
        return result;
      }
      h.Possess();
    }
  }

  void Drop(DeflateJob& base) override {
    Hold h(shared_);
    GiveBackTaken(h);
    Drop(h, static_cast<PoolJob&>(base));
  }

  void DropAll() override {
    Hold h(shared_);
    GiveBackTaken(h);
    h->discardAll = true;
    // Jobs being read end when their reader hands them back.
    std::vector<JobPtr> jobs;
    for (auto& entry : h->unread) jobs.push_back(entry.second);
    for (const JobPtr& job : jobs) Drop(h, *job);
  }

  EngineCounters Counters() override {
    Hold h(shared_);
    EngineCounters c;
    c.workersLaunched = crew_.Launched();
    c.workersIdle = h->idle;
    c.bytesInUse = h->inPool.used();
    c.peakBytes = h->inPool.peak();
    c.bytesOverRefunded = h->inPool.overRefunded();
    return c;
  }

 private:
  static bool Over(const PoolJob& job) {
    return job.state == JobState::kRead || job.state == JobState::kDropped;
  }

  template <class Ready>
  void WaitForWriter(Hold& h, Ready ready) {
    if (ready()) return;
    h->writerWaits = true;
    h.WaitFor([&ready](Shared&) { return ready(); }, kWriter);
    h->writerWaits = false;
  }

  // Wakes up to `wanted` idle workers; returns how many more threads the work could use.
  size_t Poke(Hold& h, size_t wanted) {
    const size_t sleeping = h->idle > h->pokes ? h->idle - h->pokes : 0;
    const size_t wake = wanted < sleeping ? wanted : sleeping;
    h->pokes += wake;
    h.Mark(wake, kWorkers);
    return wanted - wake;
  }

  // A worker counts as idle from its launch on, so that work queued before it runs is not
  // taken for work that needs one more.
  void Launch(size_t count) {
    for (size_t i = 0; i < count; ++i) {
      {
        Hold h(shared_);
        ++h->idle;
      }
      if (!crew_.Launch([this] { Work(); })) {
        Hold h(shared_);
        --h->idle;
        if (h->pokes > h->idle) h->pokes = h->idle;
        return;
      }
    }
  }

  void SetHead(Hold& h, uint64_t order) {
    if (h->head == order) return;
    h->head = order;
    if (h->memoryWaiters) Poke(h, 1);  // the new head may go past the budget
  }

  // Nothing more is read of the job; the file is closed.
  void End(PoolJob& job, DeflateOutcome end) {
    job.end = end;
    job.state = JobState::kRead;
    job.file.reset();
    job.reader.reset();
  }

  void Drop(Hold& h, PoolJob& job) {
    for (size_t i = job.nextToWrite; i < job.pieces.size(); ++i) {
      Piece& p = job.pieces[i];
      if (p.state != Piece::State::Deflating) FreePiece(h, p);  // a worker frees it after
    }
    switch (job.state) {
      case JobState::kWaiting:
        h->unread.erase(job.order);
        job.file.reset();
        job.reader.reset();
        job.state = JobState::kDropped;
        break;
      case JobState::kReading:
        job.state = JobState::kDropping;  // its reader lets go
        break;
      case JobState::kRead:
        job.state = JobState::kDropped;
        break;
      case JobState::kDropping:
      case JobState::kDropped:
        break;
    }
  }

  void FreePiece(Hold& h, Piece& p) {
    if (p.state == Piece::State::Freed) return;
    h->inPool.Give(p.in.data, p.in.capacity);
    h->outPool.Give(p.out, p.outRoom);
    p.in = PieceBuffer{};
    p.out = nullptr;
    Refund(h, p.charge);
    p.charge = 0;
    p.state = Piece::State::Freed;
  }

  // A piece is deflated: its input buffer and the input's part of its charge go back.
  void GiveBackInput(Hold& h, Piece& p) {
    const size_t inputRoom = std::min(p.in.capacity, p.charge);
    h->inPool.Give(p.in.data, p.in.capacity);
    p.in = PieceBuffer{};
    p.charge -= inputRoom;
    Refund(h, inputRoom);
  }

  // The writer took the piece: its output goes back with the writer's next hold.
  void TakePiece(Hold& h, Piece& p) {
    h->inPool.Give(p.in.data, p.in.capacity);
    p.in = PieceBuffer{};
    try {
      h->taken.push_back(Taken{p.out, p.outRoom, p.charge});
    } catch (const std::bad_alloc&) {
      // Kept with the piece until its job goes; the budget has it back at once.
      Refund(h, p.charge);
      p.charge = 0;
      p.state = Piece::State::Freed;
      return;
    }
    p.out = nullptr;
    p.charge = 0;
    p.state = Piece::State::Freed;
  }

  void GiveBackTaken(Hold& h) {
    for (const Taken& t : h->taken) {
      h->outPool.Give(t.out, t.outRoom);
      Refund(h, t.charge);
    }
    h->taken.clear();
  }

  void Refund(Hold& h, size_t charge) {
    if (charge == 0) return;
    h->inPool.Refund(charge);
    if (h->memoryWaiters) {
      h->memoryWaiters = false;
      Poke(h, 1);  // and that one wakes the next if there is more to read
    }
  }

  void Work() {
    PieceDeflater deflater;
    std::vector<Claim> claims;
    Hold h(shared_);
    --h->idle;  // as if woken
    if (h->pokes > 0) --h->pokes;
    try {
      claims.reserve(kBatchFiles);
    } catch (const std::bad_alloc&) {
      return;  // the other workers do the work
    }
    for (;;) {
      if (h->stopping) return;
      if (!h->tasks.empty()) {
        std::pair<JobPtr, size_t> task = std::move(h->tasks.front());
        h->tasks.pop_front();
        DeflateTask(h, deflater, *task.first, task.first->pieces[task.second]);
        continue;
      }
      if (ClaimReads(h, claims)) {
        // More to read: a worker asleep takes the next batch, or one more is launched.
        size_t launch = h->unread.empty() ? 0 : Poke(h, 1);
        h.Release();
        Launch(launch);
        for (Claim& claim : claims) ReadClaim(deflater, claim);
        h.Possess();
        launch = 0;
        for (Claim& claim : claims) launch += HandBack(h, claim);
        claims.clear();
        if (launch > 0) {
          h.Release();
          Launch(launch);
          h.Possess();
        }
        continue;
      }
      ++h->idle;
      h.WaitFor([](Shared& s) { return s.stopping || s.pokes > 0; }, kWorkers);
      if (h->pokes > 0) --h->pokes;
      --h->idle;
    }
  }

  // Takes the next reads in walk order: one piece of a large file, or a batch of small
  // files, as far as the budget has room (the head always has).
  bool ClaimReads(Hold& h, std::vector<Claim>& claims) {
    size_t bytes = 0;
    for (auto it = h->unread.begin(); it != h->unread.end() && claims.size() < kBatchFiles;) {
      PoolJob& job = *it->second;
      const size_t capacity =
          PieceCapacity(job.expectedSize, job.pieces.size() * uint64_t{kDeflatePieceBytes});
      const size_t charge = Charge(capacity);
      bool room = h->inPool.Fits(charge);
      if (job.order == h->head && job.pieces.size() - job.nextToWrite < kHeadPieces) room = true;
      if (!room) {
        if (claims.empty()) h->memoryWaiters = true;  // later files wait for their turn
        break;
      }
      if (!claims.empty() && (capacity == kDeflatePieceBytes || bytes + capacity > kBatchBytes))
        break;
      Claim claim;
      claim.job = it->second;
      claim.in.capacity = capacity;
      claim.in.data = capacity == kDeflatePieceBytes ? h->inPool.Take(capacity) : nullptr;
      claim.charge = charge;
      claims.push_back(std::move(claim));  // room was reserved
      h->inPool.Charge(charge);
      job.state = JobState::kReading;
      it = h->unread.erase(it);
      bytes += capacity;
      if (capacity == kDeflatePieceBytes) break;  // a large file's pieces go one by one
    }
    return !claims.empty();
  }

  // Opens the file on its first piece and reads the piece, outside the lock; a file's last
  // piece is deflated at once by the same worker: most files are one piece.
  void ReadClaim(PieceDeflater& deflater, Claim& claim) {
    PoolJob& job = *claim.job;
    const bool first = !job.reader;
    if (claim.in.data == nullptr)
      claim.in.data = static_cast<unsigned char*>(malloc(claim.in.capacity));
    if (claim.in.data == nullptr) {
      claim.failure = job.reader ? DeflateOutcome::kOutOfMemory : DeflateOutcome::kNoMemory;
      return;
    }
    if (!job.reader) {
      job.file = OpenSourceFile(job.sourcePath.c_str(), job.sizeKnown, maxFileBytes_);
      if (!job.file) {
        claim.failure = DeflateOutcome::kOpenFailed;
        job.error = GetLastError();
        return;
      }
      job.reader.reset(new (std::nothrow) SourceReader(job.file.get(), maxFileBytes_));
      if (!job.reader) {
        job.file.reset();
        claim.failure = DeflateOutcome::kNoMemory;
        return;
      }
    }
    if (!ReadPiece(*job.reader, claim.in, claim.size)) {
      claim.failure = DeflateOutcome::kOutOfMemory;
      job.file.reset();
      return;
    }
    job.crc = libdeflate_crc32(job.crc, claim.in.data, claim.size);
    claim.last = job.reader->finished();
    if (!claim.last) return;
    job.file.reset();  // closed here, not under the lock
    claim.outRoom = PieceDeflater::Bound(claim.in.capacity);
    claim.out = static_cast<unsigned char*>(malloc(claim.outRoom));
    if (claim.out == nullptr) return;
    claim.outSize =
        first ? deflated_ahead::DeflateWholeFile(deflater, job.sourcePath, claim.in.data,
                                                 claim.size, job.crc, claim.out, claim.outRoom)
              : deflater.Deflate(claim.in.data, claim.size, true, claim.out, claim.outRoom);
  }

  // Hands a read back under the lock: the job's new piece, or its end. Returns how many
  // more threads the work could use.
  size_t HandBack(Hold& h, Claim& claim) {
    PoolJob& job = *claim.job;
    const size_t charge = Charge(claim.in.capacity);  // the buffer may have grown
    h->inPool.Charge(charge - claim.charge);
    const bool unwanted = job.state == JobState::kDropping || h->discardAll;
    if (unwanted || claim.failure != DeflateOutcome::kComplete) {
      h->inPool.Give(claim.in.data, claim.in.capacity);
      free(claim.out);
      Refund(h, charge);
      if (unwanted) {
        End(job, DeflateOutcome::kNotBegun);
        job.state = JobState::kDropped;
      } else {
        End(job, claim.failure);
      }
      Tell(h, job);
      return 0;
    }
    Piece* piece = nullptr;
    try {
      job.pieces.emplace_back();
      piece = &job.pieces.back();
    } catch (const std::bad_alloc&) {
      h->inPool.Give(claim.in.data, claim.in.capacity);
      free(claim.out);
      Refund(h, charge);
      End(job, DeflateOutcome::kOutOfMemory);
      Tell(h, job);
      return 0;
    }
    piece->in = claim.in;
    piece->inSize = claim.size;
    piece->last = claim.last;
    piece->charge = charge;
    piece->bytesRead = job.reader->result().bytesRead;
    piece->bytesKept = job.reader->result().bytesKept;
    piece->crc = job.crc;
    if (claim.last) {
      piece->out = claim.out;
      piece->outRoom = claim.outRoom;
      piece->outSize = claim.outSize;
      GiveBackInput(h, *piece);
      piece->state = Piece::State::Deflated;
      job.error = job.reader->result().error;
      End(job, job.reader->result().Outcome());
      Tell(h, job);
      return 0;
    }
    // More to read: back in its place in walk order, and the piece to be deflated.
    job.state = JobState::kWaiting;
    try {
      h->unread.emplace(job.order, claim.job);
    } catch (const std::bad_alloc&) {
      End(job, DeflateOutcome::kOutOfMemory);  // the pieces read so far still go out
    }
    try {
      h->tasks.emplace_back(claim.job, job.pieces.size() - 1);
    } catch (const std::bad_alloc&) {
      piece->state = Piece::State::Deflating;  // no room to hand it on: deflated right here
      DeflateHeld(h, job, *piece, nullptr);
      return 0;
    }
    // Two things to do now: the piece to deflate and the file's next read.
    return Poke(h, job.state == JobState::kWaiting ? 2 : 1);
  }

  // The job's writer may go on.
  void Tell(Hold& h, const PoolJob& job) {
    if (job.order == h->head && h->writerWaits) h.Mark(1, kWriter);
  }

  // Deflates a piece read before; called and returning with the lock held.
  void DeflateTask(Hold& h, PieceDeflater& deflater, PoolJob& job, Piece& piece) {
    if (job.state == JobState::kDropping || job.state == JobState::kDropped || h->discardAll ||
        piece.state != Piece::State::Read) {
      FreePiece(h, piece);
      return;
    }
    piece.state = Piece::State::Deflating;
    DeflateHeld(h, job, piece, &deflater);
  }

  // Deflates a piece marked Deflating outside the lock. Without a deflater of its own (a
  // piece that could not be handed on), one is made for it.
  void DeflateHeld(Hold& h, PoolJob& job, Piece& piece, PieceDeflater* deflater) {
    const size_t room = PieceDeflater::Bound(piece.in.capacity);
    unsigned char* out =
        room == PieceDeflater::Bound(kDeflatePieceBytes) ? h->outPool.Take(room) : nullptr;
    h.Release();
    if (out == nullptr) out = static_cast<unsigned char*>(malloc(room));
    size_t size = 0;
    if (out != nullptr) {
      if (deflater != nullptr) {
        size = deflater->Deflate(piece.in.data, piece.inSize, piece.last, out, room);
      } else {
        PieceDeflater own;
        size = own.Deflate(piece.in.data, piece.inSize, piece.last, out, room);
      }
    }
    h.Possess();
    piece.out = out;
    piece.outRoom = room;
    piece.outSize = size;
    GiveBackInput(h, piece);
    piece.state = Piece::State::Deflated;
    if (job.state == JobState::kDropping || job.state == JobState::kDropped || h->discardAll) {
      FreePiece(h, piece);
    } else {
      Tell(h, job);
    }
  }

  const uint64_t maxFileBytes_;
  thread_kit::Guarded<Shared, 2> shared_;
  thread_kit::Crew crew_;
};

}  // namespace

std::unique_ptr<DeflateEngine> MakeParallelDeflateEngine(unsigned workers, size_t budgetBytes,
                                                         uint64_t maxFileBytes) {
  std::unique_ptr<ParallelDeflateEngine> engine(
      new (std::nothrow) ParallelDeflateEngine(workers, budgetBytes, maxFileBytes));
  if (!engine || engine->Workers() == 0) return nullptr;
  return engine;
}
