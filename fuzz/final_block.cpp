// The block walk against zlib's inflate on arbitrary bytes: both must agree on whether the
// bytes begin with a whole deflate stream and, where they do, on the bits where its final
// block begins and ends.
#include <cstdint>

#include "engine/engine_test_util.h"
#include "engine/final_block.h"
#include "fuzz/fuzz_scratch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint64_t start = 0;
  uint64_t end = 0;
  bool zlib = engine_test::ZlibFinalBlock(data, size, &start, &end);
  FinalBlockBits found;
  bool ours = FindFinalBlock(data, size, &found);
  if (ours != zlib)
    fuzz_scratch::Finding(zlib ? "a stream zlib reads is refused"
                               : "a stream zlib refuses is accepted");
  if (ours && zlib && (found.start != start || found.end != end))
    fuzz_scratch::Finding("the final block is not where zlib finds it");
  return 0;
}
