// CZipper: the files of a folder walk on the calling thread. On trees of many small files
// minizip's own deflate costs a stream set up and torn down per entry; a small file is
// deflated here instead, into memory on a stream kept for the object, and added as a raw
// entry with the internal attributes minizip would have given it. zlib's output does not
// depend on the stream's history after a reset, so the bytes are the same. Larger files
// stay with minizip, which deflates straight into its buffer (a raw entry would copy them
// once more).
#include <cstdlib>
#include <cstring>
#include <new>

#include "archive/zipper.h"

namespace {

// Files up to this size (as listed) are deflated in memory.
constexpr uint64_t kInMemoryBytes = 64 * 1024;
// A file that grew after it was listed goes back to minizip past this much output.
constexpr size_t kMaxHeldBytes = 1 << 20;

// Keeps a file's compressed output in one growing buffer.
class MemorySink : public DeflateSink {
 public:
  ~MemorySink() override { free(data_); }

  bool Acquire(size_t expected, DeflateBlock& block) override {
    size_t want = expected < 64 ? 64 : expected;
    if (want > kMaxHeldBytes - size_) return false;
    if (capacity_ - size_ < want) {
      size_t capacity = size_ + want;
      unsigned char* grown = static_cast<unsigned char*>(realloc(data_, capacity));
      if (grown == nullptr) return false;
      data_ = grown;
      capacity_ = capacity;
    }
    block = DeflateBlock{data_ + size_, capacity_ - size_, 0, false};
    return true;
  }

  void Publish(DeflateBlock& block) override {
    size_ += block.used;
    block = DeflateBlock{};
  }

  void NoteDataType(int dataType) override {
    dataType_ = dataType;
    typeKnown_ = true;
  }

  const unsigned char* data() const { return data_; }
  size_t size() const { return size_; }
  int DataType(int atEnd) const { return typeKnown_ ? dataType_ : atEnd; }

 private:
  unsigned char* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
  int dataType_ = Z_BINARY;
  bool typeKnown_ = false;
};

}  // namespace

bool CZipper::AddWalkedFile(const char* fullSourcePath, const char* entryName,
                            const SourceFacts& facts) {
  if (!facts.sizeKnown || facts.size > kInMemoryBytes) {
    return AddFileNamed(fullSourcePath, entryName, &facts);
  }
  if (entryCount >= kMaxEntries) return false;  // refused before the file is touched
  if (!smallFileStream) smallFileStream.reset(new (std::nothrow) EntryDeflateStream);
  if (!readBuffer) readBuffer.reset(new (std::nothrow) unsigned char[kReadBufferBytes]);
  if (!smallFileStream || !smallFileStream->ready() || !readBuffer) {
    return AddFileNamed(fullSourcePath, entryName, &facts);
  }

  MemorySink sink;
  DeflateOutcome outcome =
      DeflateSourceFile(fullSourcePath, facts.size, kMaxFileBytes, smallFileStream->stream(),
                        readBuffer.get(), kReadBufferBytes, sink);
  if (!outcome.opened) return false;
  if (outcome.stopped) {
    // No memory, or the file grew: nothing was written yet, minizip streams it.
    return AddFileNamed(fullSourcePath, entryName, &facts);
  }
  if (!OpenRawEntry(entryName, facts, sink.DataType(outcome.dataType) == Z_TEXT)) return false;
  ++info.fileCount;
  bool written = zipWriteInFileInZip(archiveHandle, sink.data(),
                                     static_cast<unsigned>(sink.size())) == ZIP_OK;
  info.uncompressedBytes += static_cast<uint32_t>(outcome.bytesRead);
  bool closed = zipCloseFileInZipRaw(archiveHandle, static_cast<uLong>(outcome.bytesDeflated),
                                     static_cast<uLong>(outcome.crc)) == ZIP_OK;
  return written && outcome.complete && closed;
}
