// The POSIX handles that the native build's own code holds, each with its ScopedHandle
// (scoped_handle.h). Native only.
#pragma once

#include <dirent.h>
#include <unistd.h>

#include "platform/base/scoped_handle.h"

struct DescriptorTraits {
  using Handle = int;
  static Handle None() { return -1; }
  static void Close(Handle fd) { close(fd); }
};
using ScopedDescriptor = ScopedHandle<DescriptorTraits>;

struct FolderStreamTraits {
  using Handle = DIR*;
  static Handle None() { return nullptr; }
  static void Close(Handle dir) { closedir(dir); }
};
using ScopedFolderStream = ScopedHandle<FolderStreamTraits>;
