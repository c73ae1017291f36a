// The serial engine: a file is opened, read, deflated and written piece by piece when the
// writer asks for it, on the writer's thread.
#include <cstdlib>
#include <new>

#include <libdeflate.h>

#include "engine/deflate_engine.h"
#include "engine/deflated_ahead.h"
#include "engine/piece_buffer.h"
#include "engine/piece_deflate.h"
#include "engine/source_reader.h"

namespace {

class SerialDeflateEngine : public DeflateEngine {
 public:
  explicit SerialDeflateEngine(uint64_t maxFileBytes) : maxFileBytes_(maxFileBytes) {
    in_.data = static_cast<unsigned char*>(malloc(kDeflatePieceBytes));
    in_.capacity = in_.data != nullptr ? kDeflatePieceBytes : 0;
    outRoom_ = PieceDeflater::Bound(kDeflatePieceBytes);
    out_ = static_cast<unsigned char*>(malloc(outRoom_));
  }
  ~SerialDeflateEngine() override {
    free(in_.data);
    free(out_);
  }

  bool ready() const { return in_.data != nullptr && out_ != nullptr && deflater_.ready(); }

  std::shared_ptr<DeflateJob> MakeJob(const std::string& path, bool sizeKnown,
                                      uint64_t expectedSize) override {
    try {
      return std::make_shared<DeflateJob>(path, sizeKnown, expectedSize);
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
  }

  void Queue(const std::vector<std::shared_ptr<DeflateJob>>&) override {}

  DeflateResult Deliver(DeflateJob& job, EntryOutput& output) override {
    DeflateResult result;
    const ScopedFileHandle file =
        OpenSourceFile(job.sourcePath.c_str(), job.sizeKnown, maxFileBytes_);
    if (!file) {
      result.outcome = DeflateOutcome::kOpenFailed;
      result.error = GetLastError();
      return result;
    }
    result.outcome = DeflateOutcome::kNotBegun;
    if (!output.Begin()) return result;

    SourceReader reader(file.get(), maxFileBytes_);
    uint32_t crc = 0;
    bool first = true;
    do {
      size_t size = 0;
      // The buffer is a whole piece already: it never grows.
      ReadPiece(reader, in_, size);
      crc = libdeflate_crc32(crc, in_.data, size);
      const bool whole = first && reader.finished();
      first = false;
      size_t deflated = whole
                            ? deflated_ahead::DeflateWholeFile(deflater_, job.sourcePath, in_.data,
                                                               size, crc, out_, outRoom_)
                            : deflater_.Deflate(in_.data, size, reader.finished(), out_, outRoom_);
      if (deflated == 0) {
        result.outcome = DeflateOutcome::kOutOfMemory;
        return result;
      }
      if (!output.Write(out_, deflated)) {
        result.outcome = DeflateOutcome::kWriteFailed;
        return result;
      }
      result.bytesRead = reader.result().bytesRead;
      result.bytesKept = reader.result().bytesKept;
      result.crc = crc;
    } while (!reader.finished());
    result.outcome = reader.result().Outcome();
    result.error = reader.result().error;
    return result;
  }

  void Drop(DeflateJob&) override {}
  void DropAll() override {}

 private:
  const uint64_t maxFileBytes_;
  PieceDeflater deflater_;
  PieceBuffer in_;
  unsigned char* out_ = nullptr;
  size_t outRoom_ = 0;
};

}  // namespace

std::unique_ptr<DeflateEngine> MakeSerialDeflateEngine(uint64_t maxFileBytes) {
  std::unique_ptr<SerialDeflateEngine> engine(new (std::nothrow) SerialDeflateEngine(maxFileBytes));
  if (!engine || !engine->ready()) return nullptr;
  return engine;
}
