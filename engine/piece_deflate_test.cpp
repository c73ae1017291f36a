// Pieces deflated one by one, on any deflater and in any order, join into one deflate
// stream that zlib reads back to the very byte where it ends.
#include "engine/piece_deflate.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/engine_test_util.h"

namespace {

using engine_test::Inflate;

// The stream of `data` cut at the given sizes, each piece on a deflater of its own and the
// pieces deflated last to first.
std::string Joined(const std::string& data, const std::vector<size_t>& cuts) {
  std::vector<std::string> outputs(cuts.size());
  size_t at = 0;
  std::vector<size_t> starts;
  for (size_t size : cuts) {
    starts.push_back(at);
    at += size;
  }
  EXPECT_EQ(at, data.size());
  for (size_t i = cuts.size(); i-- > 0;) {
    PieceDeflater deflater;
    EXPECT_TRUE(deflater.ready());
    std::string out(PieceDeflater::Bound(cuts[i]), '\0');
    size_t n = deflater.Deflate(reinterpret_cast<const unsigned char*>(data.data()) + starts[i],
                                cuts[i], i + 1 == cuts.size(),
                                reinterpret_cast<unsigned char*>(&out[0]), out.size());
    EXPECT_GT(n, 0u) << i;
    out.resize(n);
    outputs[i] = out;
  }
  std::string joined;
  for (const std::string& o : outputs) joined += o;
  return joined;
}

std::vector<size_t> WholePieces(size_t size) {
  std::vector<size_t> cuts;
  for (size_t left = size; left > kDeflatePieceBytes; left -= kDeflatePieceBytes) {
    cuts.push_back(kDeflatePieceBytes);
  }
  cuts.push_back(size - cuts.size() * kDeflatePieceBytes);
  return cuts;
}

struct Kind {
  const char* name;
  std::string (*make)(size_t, uint32_t);
};

std::string Zeros(size_t n, uint32_t) { return std::string(n, '\0'); }
std::string Noise(size_t n, uint32_t seed) { return engine_test::NoiseBytes(n, seed); }

const Kind kKinds[] = {{"noise", Noise},
                       {"text", engine_test::Text},
                       {"structured", engine_test::Structured},
                       {"zeros", Zeros}};

TEST(PieceDeflateTest, PiecesAboutEveryBoundaryReadAsOneStream) {
  const size_t p = kDeflatePieceBytes;
  for (const Kind& kind : kKinds) {
    for (size_t size : {size_t{0}, size_t{1}, size_t{100}, p - 1, p, p + 1, 2 * p, 3 * p + 17}) {
      SCOPED_TRACE(std::string(kind.name) + " " + std::to_string(size));
      std::string data = kind.make(size, static_cast<uint32_t>(size));
      bool ended = false;
      EXPECT_TRUE(Inflate(Joined(data, WholePieces(size)), ended) == data);
      EXPECT_TRUE(ended);
    }
  }
}

TEST(PieceDeflateTest, ManySmallPiecesEndAtEveryBitPosition) {
  // Pieces of every few hundred bytes end their streams at all eight bit positions, and
  // some are empty.
  for (const Kind& kind : kKinds) {
    SCOPED_TRACE(kind.name);
    std::string data = kind.make(600000, 9);
    std::vector<size_t> cuts;
    uint32_t seed = 5;
    size_t at = 0;
    while (at < data.size()) {
      seed = seed * 1103515245u + 12345u;
      size_t size = std::min<size_t>((seed >> 16) % 700, data.size() - at);
      cuts.push_back(size);
      at += size;
    }
    cuts.push_back(0);
    bool ended = false;
    EXPECT_TRUE(Inflate(Joined(data, cuts), ended) == data);
    EXPECT_TRUE(ended);
  }
}

TEST(PieceDeflateTest, TheBytesDependOnlyOnTheData) {
  std::string data = engine_test::Structured(3 * kDeflatePieceBytes + 5, 1);
  std::vector<size_t> cuts = WholePieces(data.size());
  std::string first = Joined(data, cuts);
  // One deflater for every piece, in order.
  PieceDeflater deflater;
  std::string again;
  size_t at = 0;
  for (size_t i = 0; i < cuts.size(); ++i) {
    std::string out(PieceDeflater::Bound(cuts[i]), '\0');
    size_t n = deflater.Deflate(reinterpret_cast<const unsigned char*>(data.data()) + at, cuts[i],
                                i + 1 == cuts.size(), reinterpret_cast<unsigned char*>(&out[0]),
                                out.size());
    ASSERT_GT(n, 0u);
    again.append(out, 0, n);
    at += cuts[i];
  }
  EXPECT_TRUE(again == first);
}

TEST(PieceDeflateTest, TooLittleRoomIsRefused) {
  PieceDeflater deflater;
  std::string data(1000, 'x');
  std::vector<unsigned char> out(PieceDeflater::Bound(data.size()) - 1);
  EXPECT_EQ(deflater.Deflate(reinterpret_cast<const unsigned char*>(data.data()), data.size(), true,
                             out.data(), out.size()),
            0u);
}

}  // namespace
