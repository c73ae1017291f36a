// The block walk finds the final block exactly where zlib's inflate finds it, and refuses
// exactly what zlib refuses: streams of every block kind from two compressors, and damaged
// copies of them.
#include "engine/final_block.h"

#include <gtest/gtest.h>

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

std::vector<Named> MakeStreams() {
  std::vector<std::pair<std::string, std::string>> data = {
      {"empty", ""},
      {"one byte", "x"},
      {"noise 70000", engine_test::NoiseBytes(70000, 3)},
      {"text 400000", engine_test::Text(400000, 4)},
      {"structured 900000", engine_test::Structured(900000, 5)},
      {"zeros 300000", std::string(300000, '\0')},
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
    // Bytes after the stream change nothing.
    Bytes longer = s.stream;
    longer.insert(longer.end(), 9, 0xA5);
    ExpectAgree(longer.data(), longer.size(), s.name + " + trailing bytes");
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
