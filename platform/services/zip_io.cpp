// Buffered archive streams for minizip over the platform's raw files. One window of the
// file is held in memory: reads are served from it, writes gather in it and are written out
// when the position leaves it. minizip writes headers field by field and, after an entry's
// data, seeks back to its local header to patch CRC and sizes; for small entries that patch
// lands in the window and costs nothing.
#include "platform/services/zip_io.h"

#include <cstring>
#include <memory>
#include <new>

#include "platform/services/zip_raw_file.h"

namespace {

constexpr size_t kWindowBytes = 256 * 1024;

struct ZipStream {
  zipio::RawFile* file = nullptr;
  uint64_t limit = 0;
  uint64_t position = 0;
  uint64_t size = 0;  // of the file as the stream sees it, window included
  std::unique_ptr<unsigned char[]> window;
  uint64_t windowStart = 0;
  size_t windowLength = 0;
  bool windowDirty = false;
  bool failed = false;  // a write was refused or lost: the archive is beyond repair
};

bool FlushWindow(ZipStream& s) {
  if (s.windowDirty && !zipio::RawWrite(s.file, s.windowStart, s.window.get(), s.windowLength)) {
    s.failed = true;
  }
  s.windowDirty = false;
  return !s.failed;
}

// Moves the (clean) window to start at the current position.
void RestartWindow(ZipStream& s) {
  s.windowStart = s.position;
  s.windowLength = 0;
}

bool LoadWindow(ZipStream& s) {
  if (!FlushWindow(s)) return false;
  RestartWindow(s);
  size_t got = 0;
  if (!zipio::RawRead(s.file, s.windowStart, s.window.get(), kWindowBytes, &got)) return false;
  s.windowLength = got;
  return true;
}

uLong ReadStream(ZipStream& s, unsigned char* out, uLong size) {
  uLong done = 0;
  while (done < size) {
    uint64_t end = s.windowStart + s.windowLength;
    if (s.position >= s.windowStart && s.position < end) {
      size_t offset = static_cast<size_t>(s.position - s.windowStart);
      size_t n = static_cast<size_t>(end - s.position);
      if (n > size - done) n = size - done;
      memcpy(out + done, s.window.get() + offset, n);
      done += n;
      s.position += n;
      continue;
    }
    if (s.position >= s.size) break;
    if (size - done >= kWindowBytes && FlushWindow(s)) {
      // Large reads (entry data) go straight to the caller.
      size_t got = 0;
      if (!zipio::RawRead(s.file, s.position, out + done, size - done, &got)) break;
      done += got;
      s.position += got;
      break;
    }
    if (!LoadWindow(s) || s.windowLength == 0) break;
  }
  return done;
}

uLong WriteStream(ZipStream& s, const unsigned char* data, uLong size) {
  if (s.failed) return 0;
  if (s.position > s.limit || size > s.limit - s.position) {
    s.failed = true;
    return 0;
  }
  uint64_t end = s.windowStart + s.windowLength;
  bool inWindow = s.position >= s.windowStart && s.position <= end &&
                  s.position + size <= s.windowStart + kWindowBytes;
  if (!inWindow) {
    bool beforeWindow = s.position + size <= s.windowStart;
    if (beforeWindow && size < kWindowBytes) {
      // A patch of an earlier header: written in place, the window stays.
      if (!zipio::RawWrite(s.file, s.position, data, size)) {
        s.failed = true;
        return 0;
      }
    } else {
      if (!FlushWindow(s)) return 0;
      RestartWindow(s);
      if (size >= kWindowBytes) {
        if (!zipio::RawWrite(s.file, s.position, data, size)) {
          s.failed = true;
          return 0;
        }
      } else {
        memcpy(s.window.get(), data, size);
        s.windowLength = size;
        s.windowDirty = true;
      }
    }
  } else {
    size_t offset = static_cast<size_t>(s.position - s.windowStart);
    memcpy(s.window.get() + offset, data, size);
    if (offset + size > s.windowLength) s.windowLength = offset + size;
    s.windowDirty = true;
  }
  s.position += size;
  if (s.position > s.size) s.size = s.position;
  return size;
}

voidpf ZCALLBACK OpenStream(voidpf opaque, const char* filename, int mode) {
  if (filename == nullptr) return nullptr;
  zipio::RawMode rawMode = zipio::RawMode::Read;
  if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ) {
    rawMode =
        (mode & ZLIB_FILEFUNC_MODE_EXISTING) ? zipio::RawMode::Update : zipio::RawMode::Create;
  }
  std::unique_ptr<ZipStream> s(new (std::nothrow) ZipStream);
  if (!s) return nullptr;
  s->window.reset(new (std::nothrow) unsigned char[kWindowBytes]);
  s->file = s->window ? zipio::RawOpen(filename, rawMode) : nullptr;
  if (s->file == nullptr || !zipio::RawSize(s->file, &s->size)) {
    if (s->file) zipio::RawClose(s->file);
    return nullptr;
  }
  uintptr_t limit = reinterpret_cast<uintptr_t>(opaque);
  s->limit = limit ? limit : kZipMaxArchiveBytes;
  return s.release();  // minizip holds it until CloseCallback
}

uLong ZCALLBACK ReadCallback(voidpf, voidpf stream, void* buffer, uLong size) {
  return ReadStream(*static_cast<ZipStream*>(stream), static_cast<unsigned char*>(buffer), size);
}

uLong ZCALLBACK WriteCallback(voidpf, voidpf stream, const void* buffer, uLong size) {
  return WriteStream(*static_cast<ZipStream*>(stream), static_cast<const unsigned char*>(buffer),
                     size);
}

long ZCALLBACK TellCallback(voidpf, voidpf stream) {
  // Positions stay below 2^32 (the cap), and minizip reads the result as unsigned.
  return static_cast<long>(static_cast<ZipStream*>(stream)->position);
}

long ZCALLBACK SeekCallback(voidpf, voidpf stream, uLong offset, int origin) {
  ZipStream& s = *static_cast<ZipStream*>(stream);
  uint64_t base = 0;
  switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET:
      base = 0;
      break;
    case ZLIB_FILEFUNC_SEEK_CUR:
      base = s.position;
      break;
    case ZLIB_FILEFUNC_SEEK_END:
      base = s.size;
      break;
    default:
      return -1;
  }
  s.position = base + offset;
  return 0;
}

int ZCALLBACK CloseCallback(voidpf, voidpf stream) {
  const std::unique_ptr<ZipStream> s(static_cast<ZipStream*>(stream));
  bool ok = FlushWindow(*s);
  ok = zipio::RawClose(s->file) && ok;
  return ok ? 0 : -1;
}

int ZCALLBACK ErrorCallback(voidpf, voidpf stream) {
  return static_cast<ZipStream*>(stream)->failed ? 1 : 0;
}

}  // namespace

void FillZipFileFunctions(zlib_filefunc_def* functions, uint32_t maxArchiveBytes) {
  functions->zopen_file = OpenStream;
  functions->zread_file = ReadCallback;
  functions->zwrite_file = WriteCallback;
  functions->ztell_file = TellCallback;
  functions->zseek_file = SeekCallback;
  functions->zclose_file = CloseCallback;
  functions->zerror_file = ErrorCallback;
  functions->opaque = reinterpret_cast<voidpf>(static_cast<uintptr_t>(maxArchiveBytes));
}
