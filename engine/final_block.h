// Where the final block of a raw deflate stream lies. Deflate marks no block's length, so
// the blocks are walked: every code is decoded and every rule of the format checked, but
// nothing is inflated, which costs a fraction of an inflate.
#pragma once

#include <cstddef>
#include <cstdint>

// Bit positions from the first bit of the stream, bits counted from the low end of each byte.
struct FinalBlockBits {
  uint64_t start = 0;  // the final block's first header bit (its final-block flag)
  uint64_t end = 0;    // the bit after its end-of-block code
};

// False when data[0, size) does not begin with a complete deflate stream that zlib's raw
// inflate, without a preset dictionary, would read to its end.
bool FindFinalBlock(const unsigned char* data, size_t size, FinalBlockBits* found);
