#include "archive/unzip_entry_data.h"

#include <zlib.h>

#include "platform/services/zip_io.h"

namespace {

constexpr size_t kChunkBytes = 2048;
constexpr DWORD kErrorInvalidData = 13;
constexpr DWORD kErrorCrc = 23;

// Ends the inflate stream on every way out.
class Inflater {
 public:
  Inflater() { ok_ = inflateInit2(&z_, -MAX_WBITS) == Z_OK; }
  ~Inflater() {
    if (ok_) inflateEnd(&z_);
  }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;
  bool ok() const { return ok_; }
  z_stream& z() { return z_; }

 private:
  z_stream z_ = {};
  bool ok_ = false;
};

// Counts and checksums what passes to the writer, refusing anything past the declared size.
class Output {
 public:
  Output(const EntryData& entry, const std::function<bool(const unsigned char*, size_t)>& write)
      : declared_(entry.uncompressedSize), write_(write) {}
  DWORD Put(const unsigned char* bytes, size_t n) {
    if (n == 0) return ERROR_SUCCESS;
    if (n > declared_ - produced_) return ERROR_HANDLE_EOF;
    crc_ = crc32(crc_, bytes, static_cast<uInt>(n));
    produced_ += n;
    if (write_(bytes, n)) return ERROR_SUCCESS;
    return GetLastError() != ERROR_SUCCESS ? GetLastError() : static_cast<DWORD>(ERROR_DISK_FULL);
  }
  DWORD Check(uint32_t crc) const {
    if (produced_ != declared_) return ERROR_HANDLE_EOF;
    return static_cast<uint32_t>(crc_) == crc ? ERROR_SUCCESS : kErrorCrc;
  }

 private:
  uint64_t declared_;
  uint64_t produced_ = 0;
  uLong crc_ = crc32(0, Z_NULL, 0);
  const std::function<bool(const unsigned char*, size_t)>& write_;
};

DWORD CopyStored(UnzipDataStream& in, const EntryData& entry, Output& out) {
  unsigned char buffer[kChunkBytes];
  uint64_t at = entry.dataStart;
  uint64_t left = entry.compressedSize;
  while (left > 0) {
    const size_t n = left < kChunkBytes ? static_cast<size_t>(left) : kChunkBytes;
    if (!in.Read(at, buffer, n)) return kErrorInvalidData;
    at += n;
    left -= n;
    const DWORD error = out.Put(buffer, n);
    if (error != ERROR_SUCCESS) return error;
  }
  return ERROR_SUCCESS;
}

DWORD CopyDeflated(UnzipDataStream& in, const EntryData& entry, Output& out) {
  Inflater inflater;
  if (!inflater.ok()) return ERROR_NOT_ENOUGH_MEMORY;
  z_stream& z = inflater.z();
  unsigned char input[kChunkBytes];
  unsigned char output[kChunkBytes];
  uint64_t at = entry.dataStart;
  uint64_t left = entry.compressedSize;
  for (;;) {
    if (z.avail_in == 0 && left > 0) {
      const size_t n = left < kChunkBytes ? static_cast<size_t>(left) : kChunkBytes;
      if (!in.Read(at, input, n)) return kErrorInvalidData;
      at += n;
      left -= n;
      z.next_in = input;
      z.avail_in = static_cast<uInt>(n);
    }
    z.next_out = output;
    z.avail_out = static_cast<uInt>(kChunkBytes);
    const int status = inflate(&z, Z_NO_FLUSH);
    // No progress without input: the stream goes on past the compressed size.
    if (status == Z_BUF_ERROR && z.avail_in == 0 && left == 0) return ERROR_HANDLE_EOF;
    if (status != Z_OK && status != Z_STREAM_END) return kErrorInvalidData;
    const DWORD error = out.Put(output, kChunkBytes - z.avail_out);
    if (error != ERROR_SUCCESS) return error;
    if (status == Z_STREAM_END) return ERROR_SUCCESS;
    // Room left in the output and no input left: zlib wants bytes the entry does not have.
    if (z.avail_in == 0 && left == 0 && z.avail_out != 0) return ERROR_HANDLE_EOF;
  }
}

}  // namespace

bool UnzipDataStream::Open(const char* archivePath) {
  Close();
  FillZipFileFunctions(&io_);
  stream_ = io_.zopen_file(io_.opaque, archivePath,
                           ZLIB_FILEFUNC_MODE_READ | ZLIB_FILEFUNC_MODE_EXISTING);
  return stream_ != nullptr;
}

void UnzipDataStream::Close() {
  if (stream_ != nullptr) io_.zclose_file(io_.opaque, stream_);
  stream_ = nullptr;
}

bool UnzipDataStream::Read(uint64_t offset, unsigned char* buffer, size_t size) {
  // The file functions speak 32-bit offsets, as does the archive layout we read.
  if (stream_ == nullptr || offset > 0xFFFFFFFFu || size > 0xFFFFFFFFu - offset) return false;
  const uLong at = static_cast<uLong>(offset);
  if (io_.zseek_file(io_.opaque, stream_, at, ZLIB_FILEFUNC_SEEK_SET) != 0) return false;
  return io_.zread_file(io_.opaque, stream_, buffer, static_cast<uLong>(size)) == size;
}

DWORD CopyEntryData(UnzipDataStream& in, const EntryData& entry,
                    const std::function<bool(const unsigned char*, size_t)>& write) {
  Output out(entry, write);
  DWORD error = entry.method == 0 ? CopyStored(in, entry, out) : CopyDeflated(in, entry, out);
  return error != ERROR_SUCCESS ? error : out.Check(entry.crc);
}
