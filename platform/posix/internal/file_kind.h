// Inside the POSIX layer: opening what Windows can open as a file. Windows' file system
// has no pipes, sockets or devices under ordinary names; here they are refused like a
// folder is (ERROR_ACCESS_DENIED), and never opened blocking: a FIFO without a writer,
// or a device, would hold the open for ever.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

namespace posix {

// A pipe, socket or device: anything that is neither a regular file nor a folder.
inline bool IsSpecialMode(mode_t mode) { return !S_ISREG(mode) && !S_ISDIR(mode); }

enum class Devices { kRefused, kAllowed };

// open(2) that never blocks on a special file: opened with O_NONBLOCK, then anything but
// a regular file (or a folder, when `flags` has O_DIRECTORY; or a character or block device
// when allowed) is closed again with errno EACCES; the descriptor returned blocks as usual.
// -1 with errno on failure.
int OpenFile(const char* path, int flags, mode_t mode = 0, Devices devices = Devices::kRefused);

}  // namespace posix
