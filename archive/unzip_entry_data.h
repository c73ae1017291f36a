// An entry's data, read from the archive file by the extractor itself and inflated with
// zlib: minizip locates and checks the local header, but its reading trusts its own sizes,
// which a 64-bit host gets wrong for zip64 entries, and it checks the CRC only when its own
// count of the data ran out. Here the stored bytes are exactly the compressed size from
// where minizip says the data begins, and the result is checked against the full size and
// the CRC-32 of the central record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include <minizip/ioapi.h>

#include "platform/win32.h"

// A second read stream on the archive file, through the same file functions as minizip's.
class UnzipDataStream {
 public:
  UnzipDataStream() = default;
  ~UnzipDataStream() { Close(); }
  UnzipDataStream(const UnzipDataStream&) = delete;
  UnzipDataStream& operator=(const UnzipDataStream&) = delete;

  bool Open(const char* archivePath);
  void Close();
  bool IsOpen() const { return stream_ != nullptr; }
  // Exactly size bytes from offset; false for anything less.
  bool Read(uint64_t offset, unsigned char* buffer, size_t size);

 private:
  zlib_filefunc_def io_ = {};
  voidpf stream_ = nullptr;
};

struct EntryData {
  uint64_t dataStart;  // in the archive file
  uint64_t compressedSize;
  uint64_t uncompressedSize;
  uint32_t method;  // 0 stored, 8 deflated
  uint32_t crc;
};

// Hands the entry's bytes to `write` as they come (never more than the declared size);
// `write` returns false with its error in GetLastError. ERROR_SUCCESS when everything
// arrived and matched; otherwise ERROR_INVALID_DATA (13) for unreadable or damaged data,
// ERROR_HANDLE_EOF for a size other than the declared one, ERROR_CRC (23), or the error
// of a failed write.
DWORD CopyEntryData(UnzipDataStream& in, const EntryData& entry,
                    const std::function<bool(const unsigned char*, size_t)>& write);
