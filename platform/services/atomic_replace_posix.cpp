// Atomic replacement over POSIX: mkstemp beside the target as its path names it, write,
// fsync, the target's mode and owner, rename, then fsync the folder so the rename itself is
// durable. A symbolic link at the path is replaced by the new file, never written through:
// the file it points at may be anywhere and is not ours to change.
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <utility>

#include "platform/services/atomic_replace.h"
#include "platform/services/held_files.h"
#include "platform/base/thread_kit.h"
#include "platform/services/checksum_on_threads.h"
#include "platform/services/processor_count.h"
#include "platform/posix/native.h"
#include "platform/posix/win32_kernel.h"
#include "platform/services/release_behind_posix.h"
#include "platform/base/scoped_posix.h"
#include "platform/services/stale_update_files.h"

namespace {

// Large writes and copies go out in slices, and each complete slice is handed to the disk
// at once (by a helper, see ReleaseBehind), so the device works while the next slice is
// produced and the closing fsync has little left to wait for. Slices of 1 MiB start the disk
// early on a small setup program too (15 MiB: 15 -> 11 ms); on one of 150 MiB the write
// takes as long as with 16 MiB.
constexpr uint64_t kSlice = 1u << 20;
// Below this a piece is written from memory: a copy call per small piece buys nothing.
constexpr uint64_t kInKernelFrom = 64u << 10;
const DWORD kFileChangedUnderUs = 1006;  // ERROR_FILE_INVALID

std::atomic<bool> inKernelAllowed{true};

// What copy_file_range answers when this pair of files cannot be copied in the kernel (other
// file systems, old kernels, special files): the bytes then go through a plain write.
bool RefusedInKernel(int err) {
  return err == EXDEV || err == EINVAL || err == ENOSYS || err == EOPNOTSUPP || err == EBADF ||
         err == EPERM || err == ETXTBSY;
}

struct Source {
  const SourceFile* file;
  bool replaced;  // the target's own old content, gone once the new file is renamed in
};

// The temporary file as it fills, in order.
class Output {
 public:
  explicit Output(int fd) : fd_(fd), inKernel_(inKernelAllowed.load()) {}

  bool Write(const uint8_t* data, uint64_t size) {
    while (size > 0) {
      const size_t chunk = static_cast<size_t>(size > kSlice ? kSlice : size);
      const ssize_t put = write(fd_, data, chunk);
      if (put < 0 && errno == EINTR) continue;
      if (put == 0) errno = ENOSPC;
      if (put <= 0) return false;
      Advance(static_cast<uint64_t>(put));
      data += put;
      size -= static_cast<uint64_t>(put);
    }
    return true;
  }

  bool Zeros(uint64_t size) {
    static const uint8_t zeros[65536] = {};
    while (size > 0) {
      const uint64_t chunk = size < sizeof zeros ? size : sizeof zeros;
      if (!Write(zeros, chunk)) return false;
      size -= chunk;
    }
    return true;
  }

  // Bytes [offset, offset + size) of the source, which `same` holds in memory too.
  bool Copy(const Source& from, uint64_t offset, const uint8_t* same, uint64_t size) {
    const int fd = from.file->Descriptor();
    const uint8_t* mapping = from.file->Mapped() ? from.file->data() : nullptr;
    while (size > 0 && inKernel_) {
      off_t at = static_cast<off_t>(offset);
      const size_t chunk = static_cast<size_t>(size > kSlice ? kSlice : size);
      const ssize_t put = copy_file_range(fd, &at, fd_, nullptr, chunk, 0);
      if (put < 0 && errno == EINTR) continue;
      if (put < 0 && RefusedInKernel(errno)) {
        inKernel_ = false;
        break;
      }
      if (put < 0) return false;
      if (put == 0) {  // the source ends before the bytes we hold: cut short under us
        sourceChanged_ = true;
        return false;
      }
      Advance(static_cast<uint64_t>(put));
      behind_.Copied(fd, mapping, offset, static_cast<uint64_t>(put), from.replaced);
      offset += static_cast<uint64_t>(put);
      same += put;
      size -= static_cast<uint64_t>(put);
    }
    return Write(same, size);
  }

  bool sourceChanged() const { return sourceChanged_; }
  ReleaseBehind& behind() { return behind_; }

 private:
  void Advance(uint64_t bytes) {
    written_ += bytes;
    while (written_ - started_ >= kSlice) {
      behind_.Written(fd_, started_, kSlice);
      started_ += kSlice;
    }
  }

  int fd_;
  ReleaseBehind behind_;
  bool inKernel_;
  bool sourceChanged_ = false;
  uint64_t written_ = 0;
  uint64_t started_ = 0;  // writeback has been started for [0, started_)
};

bool Put(Output& out, const pe::ImagePieces::Piece& p, const std::vector<Source>& sources) {
  if (p.data == nullptr) return out.Zeros(p.size);
  if (p.size >= kInKernelFrom) {
    for (const Source& source : sources) {
      uint64_t offset = 0;
      if (source.file->Holds(p.data, p.size, offset))
        return out.Copy(source, offset, p.data, p.size);
    }
  }
  return out.Write(p.data, p.size);
}

// The sources that can be copied from in the kernel.
std::vector<Source> CopyableSources(const std::vector<const SourceFile*>& files,
                                    const struct stat& target) {
  std::vector<Source> sources;
  for (const SourceFile* file : files) {
    struct stat st;
    if (file == nullptr || file->Descriptor() < 0 || fstat(file->Descriptor(), &st) != 0) continue;
    sources.push_back(Source{file, st.st_dev == target.st_dev && st.st_ino == target.st_ino});
  }
  return sources;
}

// The checksum a layout left for later, summed on its own thread while the pieces are written
// (or at once, when no thread can be had). Until it is done, the replaced file's cache stays:
// the sum reads it.
class LateChecksum {
 public:
  LateChecksum(const pe::ImagePieces& content, const std::vector<const SourceFile*>& sources,
               ReleaseBehind& behind)
      : content_(content), sources_(sources), behind_(behind) {
    if (!content.checksumPending()) return;
    behind_.HoldDrops();
    if (!summer_.Launch([this] { Sum(); })) Sum();
  }
  ~LateChecksum() { Wait(); }
  LateChecksum(const LateChecksum&) = delete;
  LateChecksum& operator=(const LateChecksum&) = delete;

  // Puts the value into the file, where the pieces held a zero.
  bool Place(int fd) {
    if (!content_.checksumPending()) return true;
    Wait();
    uint8_t bytes[4];
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(value_ >> (8 * i));
    return pwrite(fd, bytes, 4, static_cast<off_t>(content_.checksumOffset())) == 4;
  }

 private:
  void Sum() {
    const pe::ByteFetch fetch = [this](const uint8_t* at, size_t size, uint8_t* into) {
      for (const SourceFile* source : sources_) {
        if (source != nullptr && source->ReadThrough(at, size, into)) return true;
      }
      return false;
    };
    value_ = ChecksumOfPiecesOnThreads(content_, content_.checksumOffset(), fetch,
                                       UsableProcessorCount());
    behind_.ReleaseDrops();
  }
  void Wait() { summer_.JoinAll(); }

  const pe::ImagePieces& content_;
  const std::vector<const SourceFile*>& sources_;
  ReleaseBehind& behind_;
  uint32_t value_ = 0;
  thread_kit::Crew summer_{1};
};

// The temporary file, locked from its making to its end so that no other update takes it
// for stale; removed (still locked) unless it was renamed into place.
class TemporaryFile {
 public:
  ~TemporaryFile() {
    if (!path.empty()) unlink(path.c_str());
  }

  // A new file ".<base>.XXXXXX" in `folder` (which ends in "/"), locked. Between mkstemp
  // and flock another update may find the file unlocked and remove it: then the name no
  // longer names our file and we make another.
  bool Make(const std::string& folder, const std::string& base) {
    const std::string pattern = folder + "." + base + ".XXXXXX";
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::vector<char> name(pattern.begin(), pattern.end());
      name.push_back('\0');
      ScopedDescriptor made(mkstemp(name.data()));
      if (!made) return false;
      // Another update holds it and removes it: closed, and another name.
      if (flock(made.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) continue;
      // Other flock failures: the file system has no locks, and no update removes files there.
      struct stat ours, named;
      if (fstat(made.get(), &ours) == 0 && lstat(name.data(), &named) == 0 &&
          ours.st_dev == named.st_dev && ours.st_ino == named.st_ino) {
        fd = std::move(made);
        path = name.data();
        return true;
      }
    }
    errno = EEXIST;
    return false;
  }

  ScopedDescriptor fd;
  std::string path;
};

}  // namespace

bool SetInKernelCopies(bool allowed) { return inKernelAllowed.exchange(allowed); }

bool ReplaceImageFileAtomically(const char* path, const pe::ImagePieces& content,
                                const std::vector<const SourceFile*>& sources) {
  std::string native;
  if (path == nullptr || !posix::ToNativePath(path, native)) {
    if (path == nullptr) SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  // `named` is what the rename replaces; the mode and owner come from the file whose content
  // the new one replaces (through a link, the file it points at, which stays as it is).
  struct stat named, st;
  if (lstat(native.c_str(), &named) != 0 || stat(native.c_str(), &st) != 0) {
    return posix::FailErrno(errno, native);
  }

  const size_t slash = native.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "./" : native.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? native : native.substr(slash + 1);
  stale_update_files::RemoveStale(folder, base);
  TemporaryFile temp;
  if (!temp.Make(folder, base)) return posix::FailErrno(errno, native);

  // The new file's room at once, not block by block as it fills (a tenth or more off the
  // write on ext4). A hint only: where it is refused, the writes say what fails.
  fallocate(temp.fd.get(), FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(content.size()));
  {
    const std::vector<Source> copyable = CopyableSources(sources, named);
    Output out(temp.fd.get());
    LateChecksum checksum(content, sources, out.behind());
    for (const pe::ImagePieces::Piece& p : content.pieces()) {
      if (!Put(out, p, copyable)) {
        // A source cut short under us is the reason, whatever the call said (a write from
        // its lost pages fails with EFAULT).
        const int err = errno;
        if (out.sourceChanged()) return posix::Fail(kFileChangedUnderUs);
        for (const SourceFile* source : sources) {
          if (source != nullptr && !source->StillIntact()) return false;
        }
        return posix::FailErrno(err, native);
      }
    }
    if (!checksum.Place(temp.fd.get())) return posix::FailErrno(errno, native);
  }
  // The bytes the new file was made from must still be the ones we read: a source cut short
  // meanwhile gave zeros or stopped short somewhere.
  for (const SourceFile* source : sources) {
    if (source != nullptr && !source->StillIntact()) return false;
  }
  // Owner first: chown may clear set-id bits that the chmod then puts back.
  if (fchown(temp.fd.get(), st.st_uid, st.st_gid) != 0) {
    // Not the owner: the file becomes ours, as any rewrite by this user would.
  }
  if (fchmod(temp.fd.get(), st.st_mode & 07777) != 0 || fsync(temp.fd.get()) != 0) {
    return posix::FailErrno(errno, native);
  }
  // Renamed while still locked; the bytes are on disk already (fsync above), so what close
  // says after the rename changes nothing.
  // A handle that does not share deletion refuses a rename over its file, as on Windows;
  // a scanner's moment of it is waited out.
  const auto renameOver = [&] {
    if (!posix::AllowedAcrossProcesses(native, posix::kAccessDelete,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE)) {
      SetLastError(ERROR_ACCESS_DENIED);
      return false;
    }
    if (rename(temp.path.c_str(), native.c_str()) == 0) return true;
    posix::FailErrno(errno, native);
    return false;
  };
  if (!held_files::TryWhileHeld(held_files::Use::kReplace, path, renameOver)) return false;
  temp.path.clear();
  const ScopedDescriptor dir(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir) fsync(dir.get());
  return true;
}
