// Inside the POSIX layer: what a file handle holds. The descriptor, the share claim and
// the advisory locks are released together when the last user lets the object go.
#pragma once

#include <memory>
#include <mutex>
#include <utility>

#include "platform/base/scoped_posix.h"
#include "platform/posix/internal/handle_table.h"
#include "platform/posix/internal/share_modes.h"

namespace posix {

class FileObject : public KernelObject {
 public:
  FileObject(ScopedDescriptor fd, unsigned access, std::unique_ptr<ShareClaim> claim)
      : fd_(std::move(fd)), access_(access), claim_(std::move(claim)) {}

  int fd() const { return fd_.get(); }
  bool canRead() const { return (access_ & kAccessRead) != 0; }
  bool canWrite() const { return (access_ & kAccessWrite) != 0; }
  bool canSetTimes() const { return (access_ & (kAccessWrite | kAccessAttributes)) != 0; }

 private:
  ScopedDescriptor fd_;
  unsigned access_;
  std::unique_ptr<ShareClaim> claim_;
};

// The file object behind a handle; null with ERROR_INVALID_HANDLE set.
std::shared_ptr<FileObject> FileFromHandle(HANDLE handle);

}  // namespace posix
