// SourceFile with kernel32: the bytes are read into memory (the update path opens the file
// for writing too, so a read-only or locked target is refused here, before any work).
#include "platform/services/source_file.h"

#include <windows.h>

#include <new>
#include <vector>

#include "platform/services/held_files.h"
#include "platform/services/whole_file.h"

namespace {
const uint8_t kNoBytes[1] = {0};
}

struct SourceFile::State {
  std::vector<uint8_t> bytes;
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
  std::unique_ptr<State> state(new (std::nothrow) State);
  if (!state) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
  if (!(forUpdate ? ReadFileForUpdate(path, state->bytes) : ReadWholeFile(path, state->bytes))) {
    return false;
  }
  state_ = std::move(state);
  return true;
}

const uint8_t* SourceFile::data() const {
  return state_ && !state_->bytes.empty() ? state_->bytes.data() : kNoBytes;
}

uint64_t SourceFile::size() const { return state_ ? state_->bytes.size() : 0; }

int SourceFile::Descriptor() const { return -1; }

bool SourceFile::Mapped() const { return false; }

bool SourceFile::Holds(const void* p, uint64_t n, uint64_t& offset) const {
  if (!state_ || state_->bytes.empty()) return false;
  // Compared as addresses: p may point anywhere.
  const uintptr_t at = reinterpret_cast<uintptr_t>(p);
  const uintptr_t begin = reinterpret_cast<uintptr_t>(state_->bytes.data());
  if (at < begin || at - begin > state_->bytes.size()) return false;
  offset = at - begin;
  return n <= state_->bytes.size() - offset;
}

bool SourceFile::ReadThrough(const void*, size_t, uint8_t*) const { return false; }

bool SourceFile::StillIntact() const { return true; }
