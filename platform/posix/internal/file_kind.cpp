// Opening a path that must name a file, without ever blocking on a pipe or device.
#include "platform/posix/native.h"

#include <unistd.h>

#include <cerrno>

#include "platform/base/scoped_posix.h"

namespace posix {

int OpenFile(const char* path, int flags, mode_t mode, Devices devices) {
  ScopedDescriptor fd;
  do {
    fd.reset(open(path, flags | O_NONBLOCK | O_CLOEXEC, mode));
  } while (!fd && errno == EINTR);
  // A FIFO opened for writing without a reader answers ENXIO: it is no file all the same.
  if (!fd) {
    if (errno == ENXIO) errno = EACCES;
    return -1;
  }
  struct stat st;
  if (fstat(fd.get(), &st) != 0) {
    const int err = errno;
    fd.reset();
    errno = err;
    return -1;
  }
  const bool device = S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode);
  if (!S_ISREG(st.st_mode) && !(S_ISDIR(st.st_mode) && (flags & O_DIRECTORY)) &&
      !(device && devices == Devices::kAllowed)) {
    fd.reset();
    errno = EACCES;
    return -1;
  }
  if (!(flags & O_NONBLOCK)) fcntl(fd.get(), F_SETFL, fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
  return fd.release();
}

}  // namespace posix
