// Whole-file reads over POSIX: the Windows path is turned into a native one, the file read
// with plain read(2) into a buffer sized from fstat. Pipes and devices are refused unopened.
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <new>

#include "platform/posix/internal/file_kind.h"
#include "platform/posix/internal/layer_errors.h"
#include "platform/posix/win32_kernel.h"
#include "platform/posix/internal/native_path.h"
#include "platform/services/whole_file.h"

namespace {

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

bool Read(const char* path, bool forUpdate, std::vector<uint8_t>& bytes) {
  std::string native;
  if (path == nullptr || !posix::ToNativePath(path, native)) {
    if (path == nullptr) SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  Descriptor fd(posix::OpenFile(native.c_str(), O_RDONLY));
  if (fd.get() < 0) return posix::FailErrno(errno, native);
  struct stat st;
  if (fstat(fd.get(), &st) != 0) return posix::FailErrno(errno, native);
  // A folder cannot be opened as a file on Windows, and a read-only file not for writing.
  if (!S_ISREG(st.st_mode)) return posix::Fail(ERROR_ACCESS_DENIED);
  if (forUpdate && (st.st_mode & S_IWUSR) == 0) return posix::Fail(ERROR_ACCESS_DENIED);
  try {
    bytes.resize(static_cast<size_t>(st.st_size));
  } catch (const std::bad_alloc&) {
    return posix::Fail(ERROR_NOT_ENOUGH_MEMORY);
  }
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t got = read(fd.get(), bytes.data() + done, bytes.size() - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return posix::FailErrno(errno, native);
    if (got == 0) break;  // shrank while being read: what was there
    done += static_cast<size_t>(got);
  }
  bytes.resize(done);
  return true;
}

}  // namespace

bool ReadWholeFile(const char* path, std::vector<uint8_t>& bytes) { return Read(path, false, bytes); }

bool ReadFileForUpdate(const char* path, std::vector<uint8_t>& bytes) {
  return Read(path, true, bytes);
}
