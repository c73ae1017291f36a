// The piece deflate on arbitrary bytes cut at arbitrary places: the first bytes choose the
// cuts, the rest is the data. Every piece is deflated on its own, and the pieces joined
// must inflate (zlib) to exactly the data and end exactly where the last piece ends.
#include <cstdint>
#include <string>
#include <vector>

#include <zlib.h>

#include "engine/piece_deflate.h"
#include "fuzz/fuzz_scratch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // Up to 8 cuts, each a 16-bit piece size.
  size_t cuts = data[0] % 9;
  if (size < 1 + 2 * cuts) return 0;
  std::vector<size_t> sizes;
  const uint8_t* body = data + 1 + 2 * cuts;
  size_t left = size - 1 - 2 * cuts;
  for (size_t i = 0; i < cuts; ++i) {
    size_t piece = data[1 + 2 * i] | static_cast<size_t>(data[2 + 2 * i]) << 8;
    if (piece > left) piece = left;
    sizes.push_back(piece);
    left -= piece;
  }
  sizes.push_back(left);

  static PieceDeflater deflater;
  std::string joined;
  size_t at = 0;
  for (size_t i = 0; i < sizes.size(); ++i) {
    std::string out(PieceDeflater::Bound(sizes[i]), '\0');
    size_t n = deflater.Deflate(body + at, sizes[i], i + 1 == sizes.size(),
                                reinterpret_cast<unsigned char*>(&out[0]), out.size());
    if (n == 0) fuzz_scratch::Finding("a piece could not be deflated");
    joined.append(out, 0, n);
    at += sizes[i];
  }

  z_stream s = {};
  if (inflateInit2(&s, -MAX_WBITS) != Z_OK) return 0;
  std::string back(at + 1, '\0');
  s.next_in = reinterpret_cast<Bytef*>(&joined[0]);
  s.avail_in = static_cast<uInt>(joined.size());
  s.next_out = reinterpret_cast<Bytef*>(&back[0]);
  s.avail_out = static_cast<uInt>(back.size());
  int result = inflate(&s, Z_FINISH);
  size_t got = back.size() - s.avail_out;
  bool ended = result == Z_STREAM_END && s.avail_in == 0;
  inflateEnd(&s);
  if (!ended) fuzz_scratch::Finding("the joined pieces are not one stream that ends with them");
  if (got != at || back.compare(0, got, reinterpret_cast<const char*>(body), at) != 0) {
    fuzz_scratch::Finding("the joined pieces inflate to other bytes");
  }
  return 0;
}
