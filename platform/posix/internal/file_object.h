// Inside the POSIX layer: what a file handle holds. The descriptor, the share claim and
// the advisory locks are released together when the last user lets the object go.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/base/scoped_posix.h"
#include "platform/posix/internal/handle_table.h"
#include "platform/posix/internal/share_modes.h"

namespace posix {

class FileObject : public KernelObject {
 public:
  // sizeAtOpen: the size of a regular file that this handle cannot write, as it was opened;
  // -1 for anything else.
  FileObject(ScopedDescriptor fd, unsigned access, std::unique_ptr<ShareClaim> claim,
             long long sizeAtOpen = -1)
      : fd_(std::move(fd)), access_(access), claim_(std::move(claim)), sizeAtOpen_(sizeAtOpen) {}

  int fd() const { return fd_.get(); }
  bool canRead() const { return (access_ & kAccessRead) != 0; }
  bool canWrite() const { return (access_ & kAccessWrite) != 0; }
  bool canSetTimes() const { return (access_ & (kAccessWrite | kAccessAttributes)) != 0; }

  // For the first read from the start of such a file, the size it had when opened (a read
  // that has delivered that much is at its end); -1 for every other read.
  long long SizeForFirstRead() {
    return sizeAtOpen_ >= 0 && !moved_.exchange(true, std::memory_order_relaxed) ? sizeAtOpen_ : -1;
  }
  // The position left the start otherwise than by the first read.
  void Moved() { moved_.store(true, std::memory_order_relaxed); }

 private:
  ScopedDescriptor fd_;
  unsigned access_;
  std::unique_ptr<ShareClaim> claim_;
  long long sizeAtOpen_;
  std::atomic<bool> moved_{false};
};

// The file object behind a handle; null with ERROR_INVALID_HANDLE set.
std::shared_ptr<FileObject> FileFromHandle(HANDLE handle);

}  // namespace posix
