// The image checksum of pieces summed part by part (pe::PiecesChecksum) on several threads:
// a large file's checksum costs a fraction of a pass over it. The PE library sums; the
// threads are the platform's.
#pragma once

#include <cstdint>

#include "platform/pe/pieces_checksum.h"

// On up to `threads` threads, the calling one included, and at most 8; a file of one part is
// summed on the calling thread alone. When no more threads can be had, those there are sum
// the rest. `fetch` is called from each of them.
uint32_t ChecksumOfPiecesOnThreads(const pe::ImagePieces& pieces, uint64_t checksumOffset,
                                   const pe::ByteFetch& fetch, unsigned threads,
                                   uint64_t partBytes = 32u << 20);
