// The image checksum of a file given as pieces (see ImagePieces), without joining them.
// Large files are summed in slices on several threads: a one's-complement sum can be taken
// in parts and the parts added, as long as each part starts at an even file position (so its
// words are the file's words) and the CheckSum field does not straddle a part's start.
#pragma once

#include <cstdint>

#include "platform/pe/image_layout.h"

namespace pe {

// `fetch` (declared with the layout) is another way to the bytes pieces point at than reading
// them in place: it fills `into` with the `size` bytes at `at` and returns true, or returns
// false to have them read in place. (Bytes of a mapped file are cheaper read through the
// file: no page-table entries to set up, and none to tear down later.)
// `checksumOffset`: file offset of the CheckSum field, counted as zero. `sliceBytes`: the
// size of the parts handed to threads (rounded up to even); files no larger than one slice
// are summed on the calling thread. `threads`: how many threads may sum at once, the calling
// one included (the caller knows how many processors the process may use; this library
// does not ask).
uint32_t ChecksumOfPieces(const ImagePieces& pieces, uint64_t checksumOffset,
                          const ByteFetch& fetch = ByteFetch(), uint64_t sliceBytes = 32u << 20,
                          unsigned threads = 1);

}  // namespace pe
