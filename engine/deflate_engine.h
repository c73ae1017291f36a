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

struct DeflateResult {
  bool opened = false;       // the source could be opened for exclusive reading (and sized)
  bool begun = false;        // Begin was called and agreed
  bool complete = false;     // read to its end, and every piece written
  bool outOfMemory = false;  // the job ended for want of memory
  DWORD error = 0;           // the system's error when the source could not be opened or read
  // Up to the last piece written: what AddFile counts (also a last piece it does not
  // keep), the entry's uncompressed size and its CRC-32.
  uint64_t bytesRead = 0;
  uint64_t bytesKept = 0;
  uint32_t crc = 0;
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
};

// The serial engine: everything on the writer's thread, with one compressor and one pair
// of piece buffers kept for the engine's life. Null when no memory is left for it.
std::unique_ptr<DeflateEngine> MakeSerialDeflateEngine(uint64_t maxFileBytes);
// The parallel engine: `workers` threads (fewer when not all could be started; none makes
// it null), output in flight within `budgetBytes`.
std::unique_ptr<DeflateEngine> MakeParallelDeflateEngine(unsigned workers, size_t budgetBytes,
                                                         uint64_t maxFileBytes);
