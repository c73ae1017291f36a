// Raw archive files on POSIX: Windows path strings go through the layer's path translation,
// then plain descriptors with positional I/O.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/posix/native.h"
#include "platform/posix/win32_kernel.h"
#include "platform/services/io_loop.h"
#include "platform/services/zip_io.h"
#include "platform/services/zip_raw_file.h"

namespace zipio {

struct RawFile {
  int fd;
};

namespace {

void FailWithErrno() { SetLastError(posix::Win32ErrorFromErrno(errno)); }

}  // namespace

RawFile* RawOpen(const char* windowsPath, RawMode mode) {
  std::string native;
  if (!posix::ToNativePath(windowsPath, native)) return nullptr;
  int flags = 0;
  switch (mode) {
    case RawMode::Read:
      flags |= O_RDONLY;
      break;
    case RawMode::Update:
      flags |= O_RDWR;
      break;
    case RawMode::Create:
      flags |= O_RDWR | O_CREAT | O_TRUNC;
      break;
  }
  // Windows refuses to write a read-only file whoever asks; POSIX lets root. It replaces a
  // hidden or system file only when asked to make it so again (CREATE_ALWAYS's rule; the
  // archive is created plain). Folders, pipes and sockets are no files (OpenFile refuses
  // them, never waiting on a pipe). The archive may be a device, as "\\.\" names are on
  // Windows: tests write to /dev/full.
  struct stat st;
  if (mode != RawMode::Read && stat(native.c_str(), &st) == 0 &&
      (posix::IsReadOnlyMode(st.st_mode) ||
       (mode == RawMode::Create && posix::HiddenAndSystemOf(native) != 0))) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  int fd = posix::OpenFile(native.c_str(), flags, 0666, posix::Devices::kAllowed);
  if (fd < 0) {
    posix::FailErrno(errno, native);
    return nullptr;
  }
  return new RawFile{fd};
}

bool RawRead(RawFile* file, uint64_t offset, void* buffer, size_t size, size_t* got) {
  uint8_t* const start = static_cast<uint8_t*>(buffer);
  return io_loop::ReadFully(start, size, got, [&](uint8_t* into, size_t most, size_t* n) {
    ssize_t read;
    do {
      read = pread(file->fd, into, most, static_cast<off_t>(offset + (into - start)));
    } while (read < 0 && errno == EINTR);
    if (read < 0) {
      FailWithErrno();
      return false;
    }
    *n = static_cast<size_t>(read);
    return true;
  });
}

bool RawWrite(RawFile* file, uint64_t offset, const void* buffer, size_t size) {
  const uint8_t* const start = static_cast<const uint8_t*>(buffer);
  return io_loop::WriteFully(start, size, [&](const uint8_t* from, size_t most, size_t* n) {
    ssize_t put;
    do {
      put = pwrite(file->fd, from, most, static_cast<off_t>(offset + (from - start)));
    } while (put < 0 && errno == EINTR);
    if (put < 0) {
      FailWithErrno();
      return false;
    }
    *n = static_cast<size_t>(put);
    return true;
  });
}

bool RawSize(RawFile* file, uint64_t* size) {
  struct stat st;
  if (fstat(file->fd, &st) != 0) {
    FailWithErrno();
    return false;
  }
  *size = static_cast<uint64_t>(st.st_size);
  return true;
}

bool RawClose(RawFile* file) {
  // close() reports delayed write errors (NFS, quota); EINTR still closed the descriptor.
  bool ok = close(file->fd) == 0 || errno == EINTR;
  if (!ok) FailWithErrno();
  delete file;
  return ok;
}

}  // namespace zipio
