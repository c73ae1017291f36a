// Atomic replacement over POSIX: mkstemp beside the (symlink-resolved) target, write, fsync,
// the target's mode and owner, rename, then fsync the folder so the rename itself is durable.
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/atomic_replace.h"
#include "platform/posix/layer_errors.h"
#include "platform/posix/win32_kernel.h"
#include "platform/posix/native_path.h"

namespace {

// Large writes go out in slices, and each written slice is handed to the disk at once
// (Linux: sync_file_range), so the device works while the next slice is copied and the
// closing fsync has little left to wait for.
constexpr size_t kSlice = 16u << 20;

bool WriteAll(int fd, const uint8_t* data, uint64_t size) {
  while (size > 0) {
    size_t chunk = size > kSlice ? kSlice : static_cast<size_t>(size);
    off_t at = lseek(fd, 0, SEEK_CUR);
    ssize_t put = write(fd, data, chunk);
    if (put < 0 && errno == EINTR) continue;
    if (put == 0) errno = ENOSPC;
    if (put <= 0) return false;
#ifdef SYNC_FILE_RANGE_WRITE
    if (put == static_cast<ssize_t>(kSlice) && at >= 0) {
      sync_file_range(fd, at, put, SYNC_FILE_RANGE_WRITE);
    }
#endif
    data += put;
    size -= static_cast<uint64_t>(put);
  }
  return true;
}

bool WriteZeros(int fd, uint64_t size) {
  static const uint8_t zeros[65536] = {};
  while (size > 0) {
    uint64_t chunk = size < sizeof zeros ? size : sizeof zeros;
    if (!WriteAll(fd, zeros, chunk)) return false;
    size -= chunk;
  }
  return true;
}

// The temporary file is removed unless it was renamed into place.
class TemporaryFile {
 public:
  ~TemporaryFile() {
    if (fd >= 0) close(fd);
    if (!path.empty()) unlink(path.c_str());
  }
  int fd = -1;
  std::string path;
};

}  // namespace

bool ReplaceFileAtomically(const char* path, const pe::ImagePieces& content) {
  std::string native;
  if (path == nullptr || !posix::ToNativePath(path, native)) {
    if (path == nullptr) SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  // Replace what a symbolic link points at, not the link.
  char resolved[PATH_MAX];
  if (realpath(native.c_str(), resolved) != nullptr) native = resolved;
  struct stat st;
  if (stat(native.c_str(), &st) != 0) return posix::FailErrno(errno, native);

  size_t slash = native.find_last_of('/');
  std::string folder = slash == std::string::npos ? "." : native.substr(0, slash == 0 ? 1 : slash);
  std::string base = slash == std::string::npos ? native : native.substr(slash + 1);
  TemporaryFile temp;
  std::string pattern = folder + (folder == "/" ? "" : "/") + "." + base + ".XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  temp.fd = mkstemp(name.data());
  if (temp.fd < 0) return posix::FailErrno(errno, native);
  temp.path = name.data();

  for (const pe::ImagePieces::Piece& p : content.pieces()) {
    bool ok = p.data == nullptr ? WriteZeros(temp.fd, p.size) : WriteAll(temp.fd, p.data, p.size);
    if (!ok) return posix::FailErrno(errno, native);
  }
  // Owner first: chown may clear set-id bits that the chmod then puts back.
  if (fchown(temp.fd, st.st_uid, st.st_gid) != 0) {
    // Not the owner: the file becomes ours, as any rewrite by this user would.
  }
  if (fchmod(temp.fd, st.st_mode & 07777) != 0 || fsync(temp.fd) != 0) {
    return posix::FailErrno(errno, native);
  }
  int fd = temp.fd;
  temp.fd = -1;
  if (close(fd) != 0) return posix::FailErrno(errno, native);
  if (rename(temp.path.c_str(), native.c_str()) != 0) return posix::FailErrno(errno, native);
  temp.path.clear();
  int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
  return true;
}
