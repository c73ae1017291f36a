// The image checksum of a file given as pieces (see ImagePieces), without joining them.
// Large files are summed in slices on several threads: a one's-complement sum can be taken
// in parts and the parts added, as long as each part starts at an even file position (so its
// words are the file's words) and the CheckSum field does not straddle a part's start.
#pragma once

#include <cstdint>

#include "platform/pe/image_layout.h"

namespace pe {

// `checksumOffset`: file offset of the CheckSum field, counted as zero. `sliceBytes`: the
// size of the parts handed to threads (rounded up to even); files no larger than one slice
// are summed on the calling thread.
uint32_t ChecksumOfPieces(const ImagePieces& pieces, uint64_t checksumOffset,
                          uint64_t sliceBytes = 32u << 20);

}  // namespace pe
