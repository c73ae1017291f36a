// SourceFile over POSIX: the layer's file image (mapped read-only under its guard, or read
// whole when no mapping can be had), whose open descriptor serves in-kernel copies.
#include "platform/services/source_file.h"

#include <cerrno>
#include <unistd.h>

#include <new>

#include "platform/posix/native.h"
#include "platform/posix/win32_kernel.h"
#include "platform/services/held_files.h"

struct SourceFile::State {
  posix::FileImage image;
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
  state_.reset();
  std::unique_ptr<State> state(new (std::nothrow) State);
  if (!state) return posix::Fail(ERROR_NOT_ENOUGH_MEMORY);
  if (!state->image.Open(path, forUpdate)) return false;
  state_ = std::move(state);
  return true;
}

const uint8_t* SourceFile::data() const {
  static const uint8_t kNoBytes[1] = {0};
  return state_ ? state_->image.data() : kNoBytes;
}

uint64_t SourceFile::size() const { return state_ ? state_->image.size() : 0; }

int SourceFile::Descriptor() const { return state_ ? state_->image.Descriptor() : -1; }

bool SourceFile::Mapped() const { return state_ && state_->image.Mapped(); }

bool SourceFile::Holds(const void* p, uint64_t n, uint64_t& offset) const {
  if (!state_ || state_->image.size() == 0) return false;
  // Compared as addresses: p may point anywhere.
  const uintptr_t at = reinterpret_cast<uintptr_t>(p);
  const uintptr_t begin = reinterpret_cast<uintptr_t>(state_->image.data());
  if (at < begin || at - begin > state_->image.size()) return false;
  offset = at - begin;
  return n <= state_->image.size() - offset;
}

bool SourceFile::ReadThrough(const void* p, size_t n, uint8_t* into) const {
  uint64_t offset = 0;
  if (!Mapped() || !Holds(p, n, offset)) return false;
  size_t done = 0;
  while (done < n) {
    const ssize_t got =
        pread(state_->image.Descriptor(), into + done, n - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += static_cast<size_t>(got);
  }
  return true;
}

bool SourceFile::StillIntact() const { return !state_ || state_->image.StillIntact(); }
