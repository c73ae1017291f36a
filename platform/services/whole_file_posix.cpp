// Whole-file reads over POSIX: the Windows path is turned into a native one, the file read
// with plain read(2) into a buffer sized from fstat. Pipes and devices are refused unopened.
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/base/scoped_posix.h"
#include "platform/posix/native.h"
#include "platform/posix/win32_kernel.h"
#include "platform/services/io_loop.h"
#include "platform/services/whole_file.h"

bool ReadWholeFile(const char* path, std::vector<uint8_t>& bytes) {
  std::string native;
  if (path == nullptr || !posix::ToNativePath(path, native)) {
    if (path == nullptr) SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  const ScopedDescriptor fd(posix::OpenFile(native.c_str(), O_RDONLY));
  if (!fd) return posix::FailErrno(errno, native);
  struct stat st;
  if (fstat(fd.get(), &st) != 0) return posix::FailErrno(errno, native);
  // A folder cannot be opened as a file on Windows.
  if (!S_ISREG(st.st_mode)) return posix::Fail(ERROR_ACCESS_DENIED);
  return io_loop::ReadWhole(static_cast<size_t>(st.st_size), bytes,
                            [&](uint8_t* into, size_t most, size_t* got) {
                              ssize_t n;
                              do {
                                n = read(fd.get(), into, most);
                              } while (n < 0 && errno == EINTR);
                              if (n < 0) return posix::FailErrno(errno, native) != FALSE;
                              *got = static_cast<size_t>(n);
                              return true;
                            });
}
