// Inside the POSIX layer: reading the entries of a folder that is already open.
#pragma once

#include <dirent.h>
#include <unistd.h>

#include "platform/base/scoped_posix.h"

namespace posix {

// A stream over the entries of the open folder `fd`, through a copy of the descriptor so
// that `fd` stays open for the caller (the stream closes its copy); empty when none can be
// had.
inline ScopedFolderStream StreamOfFolder(int fd) {
  ScopedDescriptor copy(dup(fd));
  if (!copy) return ScopedFolderStream();
  ScopedFolderStream stream(fdopendir(copy.get()));
  if (stream) copy.release();  // the stream owns the copy now
  return stream;
}

}  // namespace posix
