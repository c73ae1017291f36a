// Replaces an image file by the pieces a layout made of it (and of the files they point into),
// so that a crash or a full disk never leaves it half-written: the new bytes go to a new file
// beside it, are flushed to disk, and the new file is renamed over the old one. The file keeps its
// permissions. On failure the old file is untouched, the temporary file is gone, and GetLastError
// says why.
#pragma once

#include <vector>

#include "platform/pe/image_layout.h"
#include "platform/services/source_file.h"

// `sources` are files that pieces of `content` may point into. Natively, large pieces lying
// in one of them are copied from that file inside the kernel (a plain write where the file
// system refuses); every source must still be intact when the new file is complete, or the
// replacement fails with ERROR_FILE_INVALID and the target stays as it was. A checksum the
// pieces leave for later is summed here (natively on helper threads while the pieces are
// written, reading the sources through their files) and put in place before the flush.
bool ReplaceImageFileAtomically(const char* path, const pe::ImagePieces& content,
                                const std::vector<const SourceFile*>& sources = {});

// Tests: false makes every piece go through a plain write, as when the file system refuses
// in-kernel copies. No effect where there are none (win32). Returns the value it replaces.
bool SetInKernelCopies(bool allowed);
