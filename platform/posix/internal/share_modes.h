// Inside the POSIX layer: Windows share modes. Within the process every open of a file
// (by device and inode) is registered with its access and share mode and checked as
// Windows checks them. Across processes, handles of the layer also take an advisory OFD
// lock on a byte far past any real data: a shared lock on the byte numbered by the set of
// accesses it has and shares it refuses, and it fails when another process's handle holds
// the byte of a set that refuses one of its accesses or has one it refuses. Handles whose
// descriptor is write-only (files the owner cannot read) take no such lock.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

#include "platform/posix/native.h"
#include "platform/posix/win32_types.h"

namespace posix {

// Reduces a Win32 access mask to the bits that share modes compare.
unsigned AccessBitsOf(DWORD desiredAccess);

class ShareClaim {
 public:
  // Registers an open; null (with ERROR_SHARING_VIOLATION set) when it conflicts.
  static std::unique_ptr<ShareClaim> Acquire(dev_t dev, ino_t ino, unsigned access, DWORD share);
  ~ShareClaim();
  ShareClaim(const ShareClaim&) = delete;
  ShareClaim& operator=(const ShareClaim&) = delete;

 private:
  ShareClaim(dev_t dev, ino_t ino);
  dev_t dev_;
  ino_t ino_;
};

// True when an open with access and share would be granted now (nothing is registered);
// sets ERROR_SHARING_VIOLATION otherwise.
bool SharingAllows(dev_t dev, ino_t ino, unsigned access, DWORD share);

// The advisory lock between processes for a descriptor (none when it cannot read); false
// (with ERROR_SHARING_VIOLATION set) when another process's handle conflicts.
bool LockAcrossProcesses(int fd, bool readable, unsigned access, DWORD share);

}  // namespace posix
