/*
 * Reads a source file in pieces and turns it into raw deflate data, which goes to a sink block by
 * block. Each piece updates the CRC and is then fed to deflate; when a block is full it is
 * published and another acquired. The sink can end the file by refusing a block, which comes back
 * as a stopped outcome. The caller owns the stream and the read buffer, so both can serve one file
 * after another, but not two at once.
 */
#include "archive/deflate_source.h"

#include <algorithm>

#include "archive/source_pieces.h"
#include "platform/win32.h"

namespace {

// Blocks after the first: the file turned out larger than its listing said.
constexpr size_t kLaterBlockBytes = 64 * 1024;
// minizip's memory level for its entries (zlib's DEF_MEM_LEVEL).
constexpr int kEntryMemLevel = 8;

// Closes the handle on each way out; it is constructed only after the open succeeded, so it never
// holds INVALID_HANDLE_VALUE.
class HandleCloser {
 public:
  explicit HandleCloser(HANDLE handle) : handle_(handle) {}
  ~HandleCloser() { CloseHandle(handle_); }
  HandleCloser(const HandleCloser&) = delete;
  HandleCloser& operator=(const HandleCloser&) = delete;

 private:
  HANDLE handle_;
};

// Runs deflate into the sink's blocks.
class Deflater {
 public:
  Deflater(z_stream& stream, DeflateSink& sink, uint64_t expectedSize)
      : stream_(stream), sink_(sink), expectedSize_(expectedSize) {}
  ~Deflater() {
    if (block_.data != nullptr) sink_.Publish(block_);  // a stopped file: let the sink free it
  }
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;

  // True means deflate has taken the whole piece, so the caller may overwrite its buffer for the
  // next read.
  bool Feed(const unsigned char* data, size_t size) {
    stream_.next_in = const_cast<Bytef*>(data);
    stream_.avail_in = static_cast<uInt>(size);
    return Run(Z_NO_FLUSH);
  }

  // An empty file gets its first block here, because even no input yields a short deflate end
  // marker.
  bool Finish() {
    stream_.next_in = nullptr;
    stream_.avail_in = 0;
    if (!Run(Z_FINISH)) return false;
    sink_.Publish(block_);
    block_ = DeflateBlock{};
    return true;
  }

 private:
  // With a listed size of 100 the first block is the bound for 100 bytes; if the file has grown,
  // nothing is left by that count and each later block asks for 64 KiB. Remainders from 1 MiB on
  // are requested as they are, up to 1 GiB.
  size_t Expected() const {
    uint64_t consumed = stream_.total_in;
    uint64_t left = expectedSize_ > consumed ? expectedSize_ - consumed : 0;
    // deflateBound is tight for these parameters: a small file fits its first block.
    size_t bound = left < (1u << 20) ? deflateBound(&stream_, static_cast<uLong>(left))
                                     : static_cast<size_t>(std::min<uint64_t>(left, 1u << 30));
    return blocks_ == 0 ? bound : std::max(bound, kLaterBlockBytes);
  }

  bool Run(int flush) {
    for (;;) {
      if (block_.data == nullptr || block_.used == block_.capacity) {
        if (block_.data != nullptr) sink_.Publish(block_);
        // Cleared before Acquire, so that a refusal does not leave the destructor a block that was
        // already published.
        block_ = DeflateBlock{};
        if (!sink_.Acquire(Expected(), block_)) return false;
        ++blocks_;
      }
      stream_.next_out = block_.data + block_.used;
      stream_.avail_out = static_cast<uInt>(block_.capacity - block_.used);
      int result = deflate(&stream_, flush);
      block_.used = block_.capacity - stream_.avail_out;
      if (!typeNoted_ && stream_.data_type != Z_UNKNOWN) {
        typeNoted_ = true;
        sink_.NoteDataType(stream_.data_type);
      }
      // Z_BUF_ERROR is not a failure: if the last input exactly filled a block, the next round has
      // nothing to do and leaves avail_out non-zero, which ends the loop.
      if (result == Z_STREAM_ERROR) return false;
      if (flush == Z_FINISH) {
        // Any other result means the output space ran out, so the loop goes on with a new block.
        if (result == Z_STREAM_END) return true;
      } else if (stream_.avail_out != 0) {
        return true;  // all input taken
      }
    }
  }

  z_stream& stream_;
  DeflateSink& sink_;
  uint64_t expectedSize_;
  DeflateBlock block_;
  size_t blocks_ = 0;
  bool typeNoted_ = false;
};

}  // namespace

bool InitEntryDeflate(z_stream& stream) {
  stream = z_stream{};
  // Negative window bits give raw deflate without header or checksum, which is why the CRC is kept
  // separately.
  return deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, kEntryMemLevel,
                      Z_DEFAULT_STRATEGY) == Z_OK;
}

DeflateOutcome DeflateSourceFile(const char* path, uint64_t expectedSize, uint64_t maxFileBytes,
                                 z_stream& stream, unsigned char* readBuffer,
                                 size_t readBufferBytes, DeflateSink& sink) {
  DeflateOutcome out;
  // Share mode 0 makes the open fail while another handle to the file is in use.
  HANDLE file = CreateFileA(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_READONLY,
                            nullptr);
  if (file == INVALID_HANDLE_VALUE) return out;
  HandleCloser closer(file);
  out.opened = true;
  if (deflateReset(&stream) != Z_OK) {
    out.stopped = true;
    return out;
  }

  Deflater deflater(stream, sink, expectedSize);
  uLong crc = crc32(0L, Z_NULL, 0);
  SourceRead read = ReadSourcePieces(file, readBuffer, readBufferBytes, maxFileBytes,
                                     [&](const unsigned char* data, size_t size) {
                                       crc = crc32(crc, data, static_cast<uInt>(size));
                                       return deflater.Feed(data, size);
                                     });
  out.bytesRead = read.bytesRead;
  out.bytesDeflated = read.bytesKept;
  if (read.stopped) {
    out.stopped = true;
    return out;
  }
  bool complete = read.complete;
  // The entry is finished also after a failed read, as minizip finishes it on closing.
  if (!deflater.Finish()) {
    out.stopped = true;
    return out;
  }
  // Set only after Finish succeeded; a stopped file keeps complete false and a CRC of 0.
  out.complete = complete;
  out.crc = static_cast<uint32_t>(crc);
  out.dataType = stream.data_type;
  return out;
}
