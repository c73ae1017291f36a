// The block walk finds the final block exactly where zlib's inflate finds it, and refuses
// exactly what zlib refuses: streams of every block kind from two compressors, and damaged
// copies of them.
#include "engine/final_block.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

#include "engine/engine_test_util.h"

namespace {

using Bytes = std::vector<unsigned char>;

using engine_test::Libdeflate;
using engine_test::Zlib;

struct Named {
  std::string name;
  Bytes stream;
};

// Bytes whose codes run from a few bits to deflate's longest, on both sides of the walk's
// first lookup: in turns of 64 KiB, literals from a steeply falling distribution with
// repeats at any distance, then even literals with repeats mostly near and rarely far.
std::string Skewed(size_t n, uint32_t seed) {
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  std::string s;
  while (s.size() < n) {
    const bool mostlyNear = (s.size() >> 16) % 2 == 1;
    if (s.size() > 300 && next() % 4 == 0) {
      const unsigned k = mostlyNear ? __builtin_ctz(next() | next() | (1u << 14)) : next() % 15;
      const size_t distance = std::min(s.size(), (size_t{1} << k) + next() % (size_t{1} << k));
      for (size_t length = 3 + next() % 12; length > 0; --length)
        s.push_back(s[s.size() - distance]);
    } else if (mostlyNear) {
      s.push_back(static_cast<char>(next()));
    } else {
      const unsigned k = __builtin_ctz(next() | (1u << 22));
      s.push_back(static_cast<char>(k * 11 + next() % 11));
    }
  }
  s.resize(n);
  return s;
}

std::vector<Named> MakeStreams() {
  std::vector<std::pair<std::string, std::string>> data = {
      {"empty", ""},
      {"one byte", "x"},
      {"noise 70000", engine_test::NoiseBytes(70000, 3)},
      {"text 400000", engine_test::Text(400000, 4)},
      {"structured 900000", engine_test::Structured(900000, 5)},
      {"zeros 300000", std::string(300000, '\0')},
      {"skewed 400000", Skewed(400000, 6)},
  };
  std::vector<Named> streams;
  for (const auto& d : data) {
    for (int level : {0, 1, 6, 9, 12})
      streams.push_back(
          {d.first + " libdeflate " + std::to_string(level), Libdeflate(d.second, level)});
    const struct {
      const char* name;
      int level, strategy;
    } zlibKinds[] = {{"stored", 0, Z_DEFAULT_STRATEGY},  {"fixed", 6, Z_FIXED},
                     {"huffman", 6, Z_HUFFMAN_ONLY},     {"rle", 6, Z_RLE},
                     {"default", 6, Z_DEFAULT_STRATEGY}, {"best", 9, Z_FILTERED}};
    for (const auto& k : zlibKinds) {
      streams.push_back(
          {d.first + " zlib " + k.name, Zlib(d.second, k.level, k.strategy, 1 << 30, Z_NO_FLUSH)});
      streams.push_back({d.first + " zlib sync " + k.name,
                         Zlib(d.second, k.level, k.strategy, 3001, Z_SYNC_FLUSH)});
      streams.push_back(
          {d.first + " zlib block " + k.name, Zlib(d.second, k.level, k.strategy, 777, Z_BLOCK)});
    }
  }
  return streams;
}

const std::vector<Named>& Streams() {
  static const std::vector<Named> streams = MakeStreams();
  return streams;
}

// The walk and zlib agree on whether data holds a stream and where its final block lies.
void ExpectAgree(const unsigned char* data, size_t size, const std::string& what) {
  uint64_t start = 0;
  uint64_t end = 0;
  bool zlib = engine_test::ZlibFinalBlock(data, size, &start, &end);
  FinalBlockBits found;
  bool ours = FindFinalBlock(data, size, &found);
  ASSERT_EQ(ours, zlib) << what;
  if (zlib) {
    EXPECT_EQ(found.start, start) << what;
    EXPECT_EQ(found.end, end) << what;
  }
}

TEST(FinalBlockTest, FoundWhereZlibFindsItInEveryKindOfStream) {
  for (const Named& s : Streams()) {
    SCOPED_TRACE(s.name);
    FinalBlockBits found;
    ASSERT_TRUE(FindFinalBlock(s.stream.data(), s.stream.size(), &found));
    ExpectAgree(s.stream.data(), s.stream.size(), s.name);
    // Bytes after the stream change nothing, a few or many (where a walk that looks ahead
    // runs into them).
    Bytes longer = s.stream;
    longer.insert(longer.end(), 9, 0xA5);
    ExpectAgree(longer.data(), longer.size(), s.name + " + trailing bytes");
    const std::string noise = engine_test::NoiseBytes(5000, 8);
    longer.insert(longer.end(), noise.begin(), noise.end());
    ExpectAgree(longer.data(), longer.size(), s.name + " + trailing noise");
  }
}

TEST(FinalBlockTest, CutStreamsAreRefused) {
  for (const Named& s : Streams()) {
    // Every cut near either end, and cuts spread over the middle.
    std::vector<size_t> cuts;
    const size_t n = s.stream.size();
    for (size_t size = 0; size < n; ++size) {
      if (size < 64 || n - size <= 16 || size % (n / 16 + 1) == 0) cuts.push_back(size);
    }
    for (size_t size : cuts) {
      FinalBlockBits found;
      uint64_t start = 0;
      uint64_t end = 0;
      bool zlib = engine_test::ZlibFinalBlock(s.stream.data(), size, &start, &end);
      // A stream may end before its last byte's padding; then a cut there still holds it.
      ASSERT_EQ(FindFinalBlock(s.stream.data(), size, &found), zlib)
          << s.name << " cut at " << size;
    }
  }
}

TEST(FinalBlockTest, DamagedStreamsAgreeWithZlib) {
  // Every single-bit change of the first bytes of a few streams (block headers, code
  // lengths, the first codes), and changes spread over a longer one.
  for (const Named& s : Streams()) {
    if (s.stream.size() > 60000) continue;
    if (s.name.find("libdeflate 6") == std::string::npos &&
        s.name.find("fixed") == std::string::npos &&
        s.name.find("sync stored") == std::string::npos)
      continue;
    Bytes damaged = s.stream;
    size_t bits = std::min<size_t>(damaged.size() * 8, 800);
    for (size_t bit = 0; bit < bits; ++bit) {
      damaged[bit / 8] ^= static_cast<unsigned char>(1u << (bit % 8));
      ExpectAgree(damaged.data(), damaged.size(), s.name + " bit " + std::to_string(bit));
      damaged[bit / 8] ^= static_cast<unsigned char>(1u << (bit % 8));
    }
    uint32_t seed = 77;
    for (int i = 0; i < 300 && !damaged.empty(); ++i) {
      seed = seed * 1103515245u + 12345u;
      size_t at = (seed >> 8) % damaged.size();
      damaged[at] ^= static_cast<unsigned char>(1u << (seed % 8));
      ExpectAgree(damaged.data(), damaged.size(), s.name + " spread " + std::to_string(i));
      damaged[at] ^= static_cast<unsigned char>(1u << (seed % 8));
    }
  }
}

// Streams that pass 32 KiB of output within their first bytes and then hold codes of every
// length, in blocks of every kind.
std::vector<Named> LongStreams() {
  const std::string data = std::string(40000, '\0') + Skewed(60000, 11);
  return {
      {"libdeflate 6", Libdeflate(data, 6)},
      {"libdeflate 12", Libdeflate(data, 12)},
      {"zlib default", Zlib(data, 6, Z_DEFAULT_STRATEGY, 1 << 30, Z_NO_FLUSH)},
      {"zlib literals only", Zlib(data, 6, Z_HUFFMAN_ONLY, 1 << 30, Z_NO_FLUSH)},
      {"zlib fixed blocks", Zlib(data, 6, Z_FIXED, 777, Z_BLOCK)},
      {"zlib sync stored", Zlib(data, 0, Z_DEFAULT_STRATEGY, 3001, Z_SYNC_FLUSH)},
  };
}

TEST(FinalBlockTest, LongStreamsCutAnywhereNearTheirEndAgreeWithZlib) {
  for (const Named& s : LongStreams()) {
    const size_t n = s.stream.size();
    for (size_t size = n > 2200 ? n - 2200 : 0; size <= n; ++size)
      ExpectAgree(s.stream.data(), size, s.name + " cut at " + std::to_string(size));
  }
}

TEST(FinalBlockTest, DamageAllOverLongStreamsAgreesWithZlib) {
  for (const Named& s : LongStreams()) {
    Bytes damaged = s.stream;
    uint32_t seed = 91;
    for (int i = 0; i < 400; ++i) {
      seed = seed * 1103515245u + 12345u;
      const size_t at = (seed >> 8) % damaged.size();
      damaged[at] ^= static_cast<unsigned char>(1u << (seed % 8));
      ExpectAgree(damaged.data(), damaged.size(), s.name + " flip " + std::to_string(i));
      damaged[at] ^= static_cast<unsigned char>(1u << (seed % 8));
    }
  }
}

// Bits in deflate's order: values from their low bit, Huffman codes from their first bit.
class BitWriter {
 public:
  void Put(uint32_t value, unsigned bits) {
    for (unsigned i = 0; i < bits; ++i) Bit((value >> i) & 1u);
  }
  void PutCode(uint32_t code, unsigned length) {
    for (unsigned i = length; i > 0; --i) Bit((code >> (i - 1)) & 1u);
  }
  void ToByte() {
    while (at_ % 8 != 0) Bit(0);
  }
  const Bytes& bytes() const { return bytes_; }

 private:
  void Bit(unsigned bit) {
    if (at_ % 8 == 0) bytes_.push_back(0);
    bytes_.back() |= static_cast<unsigned char>(bit << (at_ % 8));
    ++at_;
  }
  Bytes bytes_;
  uint64_t at_ = 0;
};

// Lengths for a complete code that gives the chosen symbols their lengths (0: not chosen):
// the others take what room is left, shortest first, and the rest none.
std::vector<unsigned> CompleteCode(std::vector<unsigned> lengths) {
  uint32_t room = 1u << 15;
  for (unsigned length : lengths) room -= length != 0 ? 1u << (15 - length) : 0;
  for (unsigned& length : lengths) {
    if (length != 0 || room == 0) continue;
    length = 1;
    while ((1u << (15 - length)) > room) ++length;
    room -= 1u << (15 - length);
  }
  EXPECT_EQ(room, 0u);
  return lengths;
}

// The canonical code of each symbol.
std::vector<uint32_t> CanonicalCodes(const std::vector<unsigned>& lengths) {
  uint32_t count[16] = {};
  for (unsigned length : lengths) ++count[length];
  count[0] = 0;
  uint32_t next[16] = {};
  for (unsigned length = 1; length < 16; ++length)
    next[length] = (next[length - 1] + count[length - 1]) << 1;
  std::vector<uint32_t> codes(lengths.size());
  for (size_t sym = 0; sym < lengths.size(); ++sym)
    if (lengths[sym] != 0) codes[sym] = next[lengths[sym]]++;
  return codes;
}

// A stream past 32 KiB of output at once (a stored block), then dynamic blocks with one
// pair of codes whose symbols sit on both sides of every lookup width: literals and
// lengths of 3 to 15 bits, distances of 2 to 15, the most extra bits of each, so that one
// match takes 48 bits, and the end of the block a long code. One long block, then many
// short ones, whose ends a walk that missteps does not find.
Bytes HandMadeStream() {
  BitWriter out;
  out.Put(0, 3);  // stored, not final
  out.ToByte();
  out.Put(32768, 16);
  out.Put(~32768u & 0xFFFF, 16);
  const std::string stored = engine_test::NoiseBytes(32768, 21);
  for (char c : stored) out.Put(static_cast<unsigned char>(c), 8);

  std::vector<unsigned> litLen(286);
  const std::pair<unsigned, unsigned> litLenChosen[] = {
      {0, 11},   {1, 12},  {2, 15},   {3, 10},  {4, 3},    {5, 14},  {256, 13},
      {257, 11}, {264, 9}, {265, 11}, {270, 4}, {284, 15}, {285, 12}};
  for (const auto& c : litLenChosen) litLen[c.first] = c.second;
  litLen = CompleteCode(litLen);
  std::vector<unsigned> dist(30);
  const std::pair<unsigned, unsigned> distChosen[] = {{0, 12}, {4, 10},  {10, 2},
                                                      {20, 3}, {28, 11}, {29, 15}};
  for (const auto& c : distChosen) dist[c.first] = c.second;
  dist = CompleteCode(dist);
  const std::vector<uint32_t> litLenCodes = CanonicalCodes(litLen);
  const std::vector<uint32_t> distCodes = CanonicalCodes(dist);

  const unsigned kLengthSymbols[] = {257, 264, 265, 270, 284, 285};
  const unsigned kLengthExtra[] = {0, 0, 1, 2, 5, 0};
  const unsigned kDistSymbols[] = {0, 4, 10, 20, 28, 29};
  const unsigned kDistExtra[] = {0, 1, 4, 9, 13, 13};
  uint32_t seed = 5;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  auto match = [&](unsigned l, uint32_t lengthExtra, unsigned d, uint32_t distExtra) {
    out.PutCode(litLenCodes[kLengthSymbols[l]], litLen[kLengthSymbols[l]]);
    out.Put(lengthExtra, kLengthExtra[l]);
    out.PutCode(distCodes[kDistSymbols[d]], dist[kDistSymbols[d]]);
    out.Put(distExtra, kDistExtra[d]);
  };
  auto block = [&](bool final, unsigned steps, bool longestLast) {
    out.Put(final ? 1 : 0, 1);
    out.Put(2, 2);  // dynamic
    out.Put(286 - 257, 5);
    out.Put(30 - 1, 5);
    out.Put(19 - 4, 4);
    // The code-length code: lengths 0 to 15 four bits each (code i for length i), no repeats.
    const unsigned order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    for (unsigned sym : order) out.Put(sym < 16 ? 4 : 0, 3);
    for (unsigned length : litLen) out.PutCode(length, 4);
    for (unsigned length : dist) out.PutCode(length, 4);
    for (unsigned i = 0; i < steps; ++i) {
      if (next() % 5 < 2) {
        const unsigned literal = next() % 6;
        out.PutCode(litLenCodes[literal], litLen[literal]);
        continue;
      }
      match(next() % 6, next(), next() % 6, next());
    }
    if (longestLast) match(4, 31, 5, 0x1FFF);  // 48 bits, right before the end's code
    out.PutCode(litLenCodes[256], litLen[256]);
  };
  block(false, 1500, false);
  for (unsigned b = 0; b < 60; ++b) block(b == 59, next() % 8, b % 2 == 0);
  return out.bytes();
}

TEST(FinalBlockTest, HandMadeCodesOfEveryLengthAgreeWithZlib) {
  const Bytes stream = HandMadeStream();
  uint64_t start = 0;
  uint64_t end = 0;
  ASSERT_TRUE(engine_test::ZlibFinalBlock(stream.data(), stream.size(), &start, &end));
  ExpectAgree(stream.data(), stream.size(), "whole");
  // Cuts past the stored block, at every byte near the end, and single-bit changes spread
  // over the codes.
  for (size_t size = 32768; size < stream.size(); ++size) {
    if (stream.size() - size <= 2200 || size % 5 == 0)
      ExpectAgree(stream.data(), size, "cut at " + std::to_string(size));
  }
  Bytes damaged = stream;
  for (size_t bit = 32773 * 8; bit < damaged.size() * 8; bit += 29) {
    damaged[bit / 8] ^= static_cast<unsigned char>(1u << (bit % 8));
    ExpectAgree(damaged.data(), damaged.size(), "bit " + std::to_string(bit));
    damaged[bit / 8] ^= static_cast<unsigned char>(1u << (bit % 8));
  }
}

TEST(FinalBlockTest, MadeUpHeadersAgreeWithZlib) {
  // Blocks no compressor writes: an invalid block type, stored lengths that disagree, a
  // repeat with nothing before it, codes over-subscribed or incomplete, a distance before
  // the first byte, fixed-code symbols outside the alphabet.
  const std::vector<Bytes> cases = {
      {0x07},                          // final, type 3
      {0x01, 0x00, 0x00, 0x00, 0x00},  // stored, LEN 0 with NLEN 0
      {0x01, 0x00, 0x00, 0xFF, 0xFF},  // stored, empty, valid
      {0x01, 0x02, 0x00, 0xFD, 0xFF, 'a', 'b'},
      {0x01, 0x02, 0x00, 0xFD, 0xFF, 'a'},  // stored, one byte short
      {0x03, 0x00},                         // fixed, end of block at once
      {0x73, 0x04, 0x00},                   // fixed: "a" then end
      {0x63, 0x00, 0x02, 0x00},             // fixed: a distance of one with nothing before it
      {0x05, 0xE0, 0xFF, 0xFF, 0xFF},       // dynamic headers of many kinds
      {0x05, 0x00, 0x00, 0x00, 0x00, 0x00},
      {0xED, 0xC1, 0x01, 0x01, 0x00, 0x00, 0x00, 0x80, 0x90, 0xFE, 0xAF, 0xEE, 0x08},
      {0x1D, 0xC6, 0x49, 0x01, 0x00, 0x00, 0x10, 0x40, 0xC0, 0xAC, 0xA3, 0x7F, 0x88},
  };
  for (size_t i = 0; i < cases.size(); ++i)
    ExpectAgree(cases[i].data(), cases[i].size(), std::to_string(i));
  // Every fixed-code block of two symbols: literals, lengths and the two codes (286, 287)
  // outside the alphabet, with every distance code after a length.
  for (unsigned a = 0; a < 1024; ++a) {
    for (unsigned b = 0; b < 64; ++b) {
      Bytes d = {static_cast<unsigned char>(0x03 | (a << 3)),
                 static_cast<unsigned char>(a >> 5 | b << 3),
                 static_cast<unsigned char>(b >> 5),
                 0,
                 0,
                 0};
      ExpectAgree(d.data(), d.size(), std::to_string(a) + "/" + std::to_string(b));
    }
  }
}

// A final dynamic block written bit by bit: the code-length code gives symbols 1, 16, 17
// and 18 two bits each (codes 00, 01, 10, 11); `lengths` are (symbol, extra bits) pairs
// of that code; then a literal (code 0) and the end of the block (code 1).
Bytes DynamicBlock(unsigned litLenCount, unsigned distCount,
                   const std::vector<std::pair<unsigned, unsigned>>& lengths) {
  Bytes out;
  uint64_t at = 0;
  auto put = [&](unsigned value, unsigned bits) {
    for (unsigned i = 0; i < bits; ++i, ++at) {
      if (at / 8 == out.size()) out.push_back(0);
      out[at / 8] |= static_cast<unsigned char>(((value >> i) & 1u) << (at % 8));
    }
  };
  put(1, 1);  // final
  put(2, 2);  // dynamic
  put(litLenCount - 257, 5);
  put(distCount - 1, 5);
  put(18 - 4, 4);  // lengths in the order 16 17 18 0 8 7 9 6 10 5 11 4 12 3 13 2 14 1
  for (unsigned i = 0; i < 18; ++i) put(i < 3 || i == 17 ? 2 : 0, 3);
  const unsigned extraBits[19] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 3, 7};
  for (const auto& l : lengths) {
    unsigned code = l.first == 1 ? 0 : l.first - 15;  // two bits, sent first bit first
    put(code >> 1, 1);
    put(code & 1, 1);
    put(l.second, extraBits[l.first]);
  }
  put(0, 1);
  put(1, 1);
  return out;
}

TEST(FinalBlockTest, CodeLengthRulesAgreeWithZlib) {
  const unsigned k1 = 1, k16 = 16, k17 = 17, k18 = 18;
  struct Case {
    const char* name;
    Bytes block;
    bool valid;
  } cases[] = {
      // literal 3 and the end of the block, one bit each; one distance code.
      {"valid", DynamicBlock(257, 1, {{k17, 0}, {k1, 0}, {k18, 127}, {k18, 103}, {k1, 0}, {k1, 0}}),
       true},
      {"a repeat with nothing before it",
       DynamicBlock(257, 1, {{k16, 0}, {k1, 0}, {k18, 127}, {k18, 103}, {k1, 0}, {k1, 0}}), false},
      {"a repeat past the last length",
       DynamicBlock(257, 1, {{k17, 0}, {k1, 0}, {k18, 127}, {k18, 103}, {k1, 0}, {k16, 0}}), false},
      {"287 literal and length codes",
       DynamicBlock(287, 1,
                    {{k17, 0}, {k1, 0}, {k18, 127}, {k18, 103}, {k1, 0}, {k18, 19}, {k1, 0}}),
       false},
      {"31 distance codes",
       DynamicBlock(257, 31,
                    {{k17, 0}, {k1, 0}, {k18, 127}, {k18, 103}, {k1, 0}, {k1, 0}, {k18, 19}}),
       false},
  };
  for (const Case& c : cases) {
    ExpectAgree(c.block.data(), c.block.size(), c.name);
    FinalBlockBits found;
    EXPECT_EQ(FindFinalBlock(c.block.data(), c.block.size(), &found), c.valid) << c.name;
  }
}

}  // namespace
