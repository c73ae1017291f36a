// SourceFile over POSIX: the file mapped read-only under mapping_guard, its descriptor kept
// open for in-kernel copies. When no guard slot is free, or the file cannot be mapped, the
// bytes are read into memory instead (the descriptor still serves the copies).
#include "platform/services/source_file.h"

#include "platform/posix/native.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <new>
#include <string>
#include <vector>

#include "platform/services/held_files.h"
#include "platform/services/mapping_guard_posix.h"
#include "platform/posix/win32_kernel.h"
#include "platform/base/scoped_posix.h"

namespace {

// Windows' code for a file changed behind an open handle.
const DWORD kFileChangedUnderUs = 1006;  // ERROR_FILE_INVALID

const uint8_t kNoBytes[1] = {0};

}  // namespace

struct SourceFile::State {
  ~State() {
    if (slot >= 0) mapping_guard::Forget(slot);
    if (mapping != nullptr) munmap(mapping, size);
  }
  ScopedDescriptor fd;
  uint64_t size = 0;
  void* mapping = nullptr;
  int slot = -1;
  std::vector<uint8_t> copy;  // when not mapped
  const uint8_t* data = kNoBytes;

  // Read whole, for when no mapping can be had; a file cut short while being read has
  // changed under us.
  bool Read(const std::string& native) {
    try {
      copy.resize(static_cast<size_t>(size));
    } catch (const std::bad_alloc&) {
      return posix::Fail(ERROR_NOT_ENOUGH_MEMORY);
    }
    size_t done = 0;
    while (done < copy.size()) {
      const ssize_t got =
          pread(fd.get(), copy.data() + done, copy.size() - done, static_cast<off_t>(done));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return posix::FailErrno(errno, native);
      if (got == 0) return posix::Fail(kFileChangedUnderUs);
      done += static_cast<size_t>(got);
    }
    data = copy.data();
    return true;
  }
};

SourceFile::SourceFile() = default;
SourceFile::~SourceFile() = default;

bool SourceFile::Open(const char* path, bool forUpdate) {
  state_.reset();
  // The file may have been written a moment ago (the archive) or be about to be replaced
  // (an update's target): a scanner's hold on it is waited out.
  return held_files::TryWhileHeld(held_files::Use::kOpen, path,
                                  [&] { return OpenOnce(path, forUpdate); });
}

bool SourceFile::OpenOnce(const char* path, bool forUpdate) {
  std::string native;
  if (path == nullptr || !posix::ToNativePath(path, native)) {
    if (path == nullptr) SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  std::unique_ptr<State> state(new (std::nothrow) State);
  if (!state) return posix::Fail(ERROR_NOT_ENOUGH_MEMORY);
  // A pipe or device in the tree must not hold the open for ever.
  state->fd.reset(posix::OpenFile(native.c_str(), O_RDONLY | O_CLOEXEC));
  if (!state->fd) return posix::FailErrno(errno, native);
  struct stat st;
  if (fstat(state->fd.get(), &st) != 0) return posix::FailErrno(errno, native);
  // A folder cannot be opened as a file on Windows, and a read-only file not for writing.
  if (!S_ISREG(st.st_mode)) return posix::Fail(ERROR_ACCESS_DENIED);
  if (forUpdate && (st.st_mode & S_IWUSR) == 0) return posix::Fail(ERROR_ACCESS_DENIED);
  // Read as the win32 build reads it: sharing reads only, writing too for an update.
  unsigned access = posix::kAccessRead;
  if (forUpdate) access |= posix::kAccessWrite;
  if (!posix::AllowedAcrossProcesses(state->fd.get(), access, FILE_SHARE_READ)) return false;
  if (static_cast<uint64_t>(st.st_size) > SIZE_MAX / 2) return posix::Fail(ERROR_NOT_ENOUGH_MEMORY);
  state->size = static_cast<uint64_t>(st.st_size);
  if (state->size > 0) {
    void* p =
        mmap(nullptr, static_cast<size_t>(state->size), PROT_READ, MAP_PRIVATE, state->fd.get(), 0);
    if (p != MAP_FAILED) {
      state->slot = mapping_guard::Watch(p, static_cast<size_t>(state->size));
      if (state->slot >= 0) {
        state->mapping = p;
        state->data = static_cast<const uint8_t*>(p);
      } else {
        munmap(p, static_cast<size_t>(state->size));
      }
    }
    if (state->mapping == nullptr && !state->Read(native)) return false;
  }
  state_ = std::move(state);
  return true;
}

const uint8_t* SourceFile::data() const { return state_ ? state_->data : kNoBytes; }

uint64_t SourceFile::size() const { return state_ ? state_->size : 0; }

int SourceFile::Descriptor() const { return state_ ? state_->fd.get() : -1; }

bool SourceFile::Mapped() const { return state_ && state_->mapping != nullptr; }

bool SourceFile::Holds(const void* p, uint64_t n, uint64_t& offset) const {
  if (!state_ || state_->size == 0) return false;
  // Compared as addresses: p may point anywhere.
  const uintptr_t at = reinterpret_cast<uintptr_t>(p);
  const uintptr_t begin = reinterpret_cast<uintptr_t>(state_->data);
  if (at < begin || at - begin > state_->size) return false;
  offset = at - begin;
  return n <= state_->size - offset;
}

bool SourceFile::ReadThrough(const void* p, size_t n, uint8_t* into) const {
  uint64_t offset = 0;
  if (!Mapped() || !Holds(p, n, offset)) return false;
  size_t done = 0;
  while (done < n) {
    const ssize_t got =
        pread(state_->fd.get(), into + done, n - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += static_cast<size_t>(got);
  }
  return true;
}

bool SourceFile::StillIntact() const {
  if (!state_) return true;
  struct stat st;
  if (mapping_guard::Lost(state_->slot) || fstat(state_->fd.get(), &st) != 0 ||
      static_cast<uint64_t>(st.st_size) != state_->size) {
    return posix::Fail(kFileChangedUnderUs);
  }
  return true;
}
