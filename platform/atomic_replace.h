// Replaces a file's content so that a crash or a full disk never leaves it half-written: the
// new bytes go to a new file beside it, are flushed to disk, and the new file is renamed over
// the old one. The file keeps its permissions. On failure the old file is untouched, the
// temporary file is gone, and GetLastError says why.
#pragma once

#include "platform/pe/image_layout.h"

bool ReplaceFileAtomically(const char* path, const pe::ImagePieces& content);
