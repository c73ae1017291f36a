// "Deflate this": a source file read in pieces of kDeflatePieceBytes and each piece
// deflated (engine/piece_deflate.h), the output handed to the archive writer in order.
// The serial engine works on the writer's thread when the writer asks for a file; the
// parallel engine on worker threads ahead of the writer. Both cut a file into the same
// pieces and deflate each the same way, so the archive's bytes do not depend on the
// engine or on the number of threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/win32.h"

// A file to deflate. Engines make their own kind (MakeJob) and take back only their own.
struct DeflateJob {
  DeflateJob(std::string path, bool sizeKnown, uint64_t expectedSize)
      : sourcePath(std::move(path)), sizeKnown(sizeKnown), expectedSize(expectedSize) {}
  virtual ~DeflateJob() = default;
  DeflateJob(const DeflateJob&) = delete;
  DeflateJob& operator=(const DeflateJob&) = delete;

  const std::string sourcePath;
  const bool sizeKnown;  // as listed; without it the file's own size is checked on opening
  const uint64_t expectedSize;
};

// Where a job's output goes: the entry of the archive being written.
class EntryOutput {
 public:
  // The source is open: the entry may start. False ends the job.
  virtual bool Begin() = 0;
  // The next piece of the entry's data. False ends the job.
  virtual bool Write(const unsigned char* data, size_t size) = 0;

 protected:
  ~EntryOutput() = default;
};

// How a job ended for the writer: one outcome per result.
enum class DeflateOutcome {
  kOpenFailed,   // the source could not be opened for exclusive reading (or sized): error
  kNoMemory,     // nothing was begun for want of memory: another engine may try again
  kNotBegun,     // the source is open, and the output refused to begin
  kComplete,     // read to its end within the limit, and every piece written
  kReadFailed,   // a read failed (error); the pieces before it were written
  kCutShort,     // the source passed the size limit while it was read
  kWriteFailed,  // the output refused a piece
  kOutOfMemory,  // begun, and a piece could not be read or deflated for want of memory
};

struct DeflateResult {
  DeflateOutcome outcome = DeflateOutcome::kNoMemory;
  DWORD error = 0;  // the system's error for kOpenFailed and kReadFailed
  // Up to the last piece written: what AddFile counts (also a last piece it does not
  // keep), the entry's uncompressed size and its CRC-32.
  uint64_t bytesRead = 0;
  uint64_t bytesKept = 0;
  uint32_t crc = 0;

  // Begin was called and agreed: the entry exists and is to be closed.
  bool begun() const {
    return outcome != DeflateOutcome::kOpenFailed && outcome != DeflateOutcome::kNoMemory &&
           outcome != DeflateOutcome::kNotBegun;
  }
};

// What an engine has done so far, for tests and benchmarks.
struct EngineCounters {
  unsigned workersLaunched = 0;
  unsigned workersIdle = 0;
  size_t bytesInUse = 0;         // input and output room of pieces not yet taken by the writer
  size_t peakBytes = 0;          // the most bytesInUse ever was
  size_t bytesOverRefunded = 0;  // room given back beyond what was taken: none, ever
};

class DeflateEngine {
 public:
  virtual ~DeflateEngine() = default;

  // Null when no memory is left for it.
  virtual std::shared_ptr<DeflateJob> MakeJob(const std::string& path, bool sizeKnown,
                                              uint64_t expectedSize) = 0;
  // Queues jobs in walk order; the parallel engine begins on them at once.
  virtual void Queue(const std::vector<std::shared_ptr<DeflateJob>>& jobs) = 0;
  // The writer's side, one queued job after another in their order (or Drop): reads and
  // deflates the file into `output` and tells how it went.
  virtual DeflateResult Deliver(DeflateJob& job, EntryOutput& output) = 0;
  // The job's output is not wanted.
  virtual void Drop(DeflateJob& job) = 0;
  // No output is wanted any more, also of jobs queued from now on.
  virtual void DropAll() = 0;
  virtual EngineCounters Counters() { return EngineCounters{}; }
};

// The serial engine: everything on the writer's thread, with one compressor and one pair
// of piece buffers kept for the engine's life. Null when no memory is left for it.
std::unique_ptr<DeflateEngine> MakeSerialDeflateEngine(uint64_t maxFileBytes);
// The parallel engine: up to `workers` threads, launched as work comes (fewer when not all
// could be started; none makes it null), input and output in flight within `budgetBytes`
// (beyond it only the few pieces of the file the writer waits on).
std::unique_ptr<DeflateEngine> MakeParallelDeflateEngine(unsigned workers, size_t budgetBytes,
                                                         uint64_t maxFileBytes);
