// Opening a path that must name a file, without ever blocking on a pipe or device.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/base/scoped_posix.h"
#include "platform/posix/internal/open_file.h"
#include "platform/posix/native.h"

namespace posix {

int OpenEntry(const char* path, int flags, mode_t mode, struct stat& st) {
  // Reading leaves the last access time alone, as Windows does by default: otherwise the
  // first read of a file just written (a staged copy, a fresh build output) rewrites its
  // inode. Only the file's owner may ask that; anyone else opens it the plain way.
  const bool reading = (flags & O_ACCMODE) == O_RDONLY;
  const auto openWith = [&](int extra) {
    ScopedDescriptor opened;
    do {
      opened.reset(open(path, flags | extra | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode));
    } while (!opened && errno == EINTR);
    return opened;
  };
  ScopedDescriptor fd = openWith(reading ? O_NOATIME : 0);
  if (!fd && reading && errno == EPERM) fd = openWith(0);
  // A FIFO opened for writing without a reader answers ENXIO: it is no file all the same.
  if (!fd) {
    if (errno == ENXIO) errno = EACCES;
    return -1;
  }
  if (fstat(fd.get(), &st) != 0) {
    const int err = errno;
    fd.reset();
    errno = err;
    return -1;
  }
  return fd.release();
}

int OpenFile(const char* path, int flags, mode_t mode, Devices devices, struct stat& st) {
  ScopedDescriptor fd(OpenEntry(path, flags, mode, st));
  if (!fd) return -1;
  const bool device = S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode);
  if (!S_ISREG(st.st_mode) && !(S_ISDIR(st.st_mode) && (flags & O_DIRECTORY)) &&
      !(device && devices == Devices::kAllowed)) {
    fd.reset();
    errno = EACCES;
    return -1;
  }
  // O_NONBLOCK means nothing to a regular file or a folder; only a device would keep it.
  if (device && !(flags & O_NONBLOCK))
    fcntl(fd.get(), F_SETFL, fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
  return fd.release();
}

int OpenFile(const char* path, int flags, mode_t mode, Devices devices) {
  struct stat st;
  return OpenFile(path, flags, mode, devices, st);
}

}  // namespace posix
