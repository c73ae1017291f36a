// Inside the POSIX layer: what a file handle holds. The descriptor, the share claim and
// the advisory locks are released together when the last user lets the object go.
#pragma once

#include <unistd.h>

#include <memory>
#include <mutex>

#include "platform/posix/internal/handle_table.h"
#include "platform/posix/internal/share_modes.h"

namespace posix {

class FileObject : public KernelObject {
 public:
  FileObject(int fd, unsigned access, std::unique_ptr<ShareClaim> claim)
      : fd_(fd), access_(access), claim_(std::move(claim)) {}
  ~FileObject() override {
    if (fd_ >= 0) close(fd_);
  }
  FileObject(const FileObject&) = delete;
  FileObject& operator=(const FileObject&) = delete;

  int fd() const { return fd_; }
  bool canRead() const { return (access_ & kAccessRead) != 0; }
  bool canWrite() const { return (access_ & kAccessWrite) != 0; }
  bool canSetTimes() const { return (access_ & (kAccessWrite | kAccessAttributes)) != 0; }

 private:
  int fd_;
  unsigned access_;
  std::unique_ptr<ShareClaim> claim_;
};

// The file object behind a handle; null with ERROR_INVALID_HANDLE set.
std::shared_ptr<FileObject> FileFromHandle(HANDLE handle);

}  // namespace posix
