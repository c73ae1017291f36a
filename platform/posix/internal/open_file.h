// Inside the POSIX layer: OpenFile (posix/native.h) for the layer's own calls, which want the
// entry's fstat data from the one look the open takes anyway.
#pragma once

#include <sys/stat.h>

#include "platform/posix/native.h"

namespace posix {

// Whatever the path names, opened without waiting (O_NONBLOCK, O_NOCTTY, O_CLOEXEC added to
// flags) and its fstat data in st; the descriptor is left non-blocking. -1 with errno.
int OpenEntry(const char* path, int flags, mode_t mode, struct stat& st);

// OpenFile, with the opened file's fstat data in st.
int OpenFile(const char* path, int flags, mode_t mode, Devices devices, struct stat& st);

}  // namespace posix
