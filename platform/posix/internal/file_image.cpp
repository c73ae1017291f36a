// posix::FileImage: the file mapped read-only under the mapping guard, its descriptor kept
// open. When no guard slot is free, or the file cannot be mapped, the bytes are read into
// memory instead (the descriptor stays open all the same).
#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <new>
#include <string>
#include <vector>

#include "platform/base/scoped_posix.h"
#include "platform/posix/internal/mapping_guard.h"
#include "platform/posix/internal/open_file.h"
#include "platform/posix/native.h"
#include "platform/posix/win32_kernel.h"

namespace posix {

namespace {

// Windows' code for a file changed behind an open handle.
const DWORD kFileChangedUnderUs = 1006;  // ERROR_FILE_INVALID

const uint8_t kNoBytes[1] = {0};

}  // namespace

void InstallMappingGuard() { mapping_guard::InstallHandler(); }

struct FileImage::State {
  ~State() {
    if (slot >= 0) mapping_guard::Forget(slot);
    if (mapping != nullptr) munmap(mapping, static_cast<size_t>(size));
  }
  ScopedDescriptor fd;
  uint64_t size = 0;
  void* mapping = nullptr;
  int slot = -1;
  std::vector<uint8_t> copy;  // when not mapped
  const uint8_t* data = kNoBytes;

  // Maps the file under the guard; false (nothing held) when either cannot be had.
  bool Map() {
    void* p = mmap(nullptr, static_cast<size_t>(size), PROT_READ, MAP_PRIVATE, fd.get(), 0);
    if (p == MAP_FAILED) return false;
    slot = mapping_guard::Watch(p, static_cast<size_t>(size));
    if (slot < 0) {
      munmap(p, static_cast<size_t>(size));
      return false;
    }
    mapping = p;
    data = static_cast<const uint8_t*>(p);
    return true;
  }

  // Read whole, for when no mapping can be had; a file cut short while being read has
  // changed under us.
  bool Read(const std::string& native) {
    try {
      copy.resize(static_cast<size_t>(size));
    } catch (const std::bad_alloc&) {
      return Fail(ERROR_NOT_ENOUGH_MEMORY);
    }
    size_t done = 0;
    while (done < copy.size()) {
      const ssize_t got =
          pread(fd.get(), copy.data() + done, copy.size() - done, static_cast<off_t>(done));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return FailErrno(errno, native);
      if (got == 0) return Fail(kFileChangedUnderUs);
      done += static_cast<size_t>(got);
    }
    data = copy.data();
    return true;
  }
};

FileImage::FileImage() = default;
FileImage::~FileImage() = default;

bool FileImage::Open(const char* windowsPath, bool forUpdate) {
  state_.reset();
  if (windowsPath == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  std::string native;
  if (!ToNativePath(windowsPath, native)) return false;
  std::unique_ptr<State> state(new (std::nothrow) State);
  if (!state) return Fail(ERROR_NOT_ENOUGH_MEMORY);
  // Only a regular file opens (a folder, pipe or device is refused with 5, and a pipe
  // never holds the open for ever).
  struct stat st;
  state->fd.reset(OpenFile(native.c_str(), O_RDONLY | O_CLOEXEC, 0, Devices::kRefused, st));
  if (!state->fd) return FailErrno(errno, native);
  // A read-only file cannot be opened for writing on Windows.
  if (forUpdate && IsReadOnlyMode(st.st_mode)) return Fail(ERROR_ACCESS_DENIED);
  // Read as Windows reads it: sharing reads only, writing too for an update.
  unsigned access = kAccessRead;
  if (forUpdate) access |= kAccessWrite;
  if (!AllowedAcrossProcesses(state->fd.get(), access, FILE_SHARE_READ)) return false;
  if (static_cast<uint64_t>(st.st_size) > SIZE_MAX / 2) return Fail(ERROR_NOT_ENOUGH_MEMORY);
  state->size = static_cast<uint64_t>(st.st_size);
  if (state->size > 0 && !state->Map() && !state->Read(native)) return false;
  state_ = std::move(state);
  return true;
}

const uint8_t* FileImage::data() const { return state_ ? state_->data : kNoBytes; }

uint64_t FileImage::size() const { return state_ ? state_->size : 0; }

int FileImage::Descriptor() const { return state_ ? state_->fd.get() : -1; }

bool FileImage::Mapped() const { return state_ && state_->mapping != nullptr; }

bool FileImage::StillIntact() const {
  if (!state_) return true;
  struct stat st;
  if (mapping_guard::Lost(state_->slot) || fstat(state_->fd.get(), &st) != 0 ||
      static_cast<uint64_t>(st.st_size) != state_->size) {
    return Fail(kFileChangedUnderUs);
  }
  return true;
}

}  // namespace posix
