// Deflate's alphabets and its canonical Huffman codes, with the lookup tables the
// final-block walk decodes through (engine/final_block.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace deflate_walk {

inline constexpr unsigned kMaxCodeBits = 15;
// Codes up to this length are found by one table lookup; longer ones, which stand for rare
// symbols, by walking the canonical code a bit at a time.
inline constexpr unsigned kFastBits = 11;
inline constexpr unsigned kMaxSymbols = 288;
inline constexpr int kEndOfBlock = 256;
inline constexpr unsigned kMaxLitLenCodes = 286;
inline constexpr unsigned kMaxDistCodes = 30;

inline constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                             15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                             67, 83, 99, 115, 131, 163, 195, 227, 258};
inline constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                             2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
inline constexpr uint16_t kDistBase[30] = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
inline constexpr uint8_t kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                           6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The order in which a dynamic block gives the lengths of its code-length code.
inline constexpr uint8_t kCodeLengthOrder[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                 11, 4,  12, 3, 13, 2, 14, 1, 15};

// Every kFastBits-bit number with its bits in reverse order: a code of `len` bits reversed
// is the entry of the code shifted up to kFastBits.
struct ReversedBits {
  uint16_t bits[1u << kFastBits];
};
inline constexpr ReversedBits MakeReversedBits() {
  ReversedBits r{};
  for (unsigned i = 0; i < (1u << kFastBits); ++i) {
    for (unsigned b = 0; b < kFastBits; ++b)
      r.bits[i] |= static_cast<uint16_t>(((i >> b) & 1u) << (kFastBits - 1 - b));
  }
  return r;
}
inline constexpr ReversedBits kReversed = MakeReversedBits();

// The walk past kWindowBytes needs only the bits each symbol takes. A skip entry of a
// literal-and-length code holds the bits of the code and of a length's extra bits, and
// kSkipMatch where a distance follows; one of a distance code, the code's and its extra
// bits. kSkipSpecial: the end of the block, a symbol outside the alphabet, a code longer
// than the table or none; these go the long way.
inline constexpr uint8_t kSkipTaken = 63;
inline constexpr uint8_t kSkipMatch = 64;
inline constexpr uint8_t kSkipSpecial = 128;

// Skip entries less the code's length, per symbol.
struct SkipBySymbol {
  uint8_t litLen[kMaxSymbols];
  uint8_t dist[32];
  uint8_t codeLength[19];
};
inline constexpr SkipBySymbol MakeSkipBySymbol() {
  SkipBySymbol t{};
  for (unsigned sym = 0; sym < kMaxSymbols; ++sym) {
    if (sym == static_cast<unsigned>(kEndOfBlock) || sym >= 257 + 29) {
      t.litLen[sym] = kSkipSpecial;
    } else if (sym > static_cast<unsigned>(kEndOfBlock)) {
      t.litLen[sym] = static_cast<uint8_t>(kLengthExtra[sym - 257] | kSkipMatch);
    }
  }
  for (unsigned sym = 0; sym < 32; ++sym)
    t.dist[sym] = sym < kMaxDistCodes ? kDistExtra[sym] : kSkipSpecial;
  for (unsigned sym = 0; sym < 19; ++sym) t.codeLength[sym] = kSkipSpecial;  // not walked so
  return t;
}
inline constexpr SkipBySymbol kSkipBySymbol = MakeSkipBySymbol();

// A canonical Huffman code as deflate builds it from code lengths.
class HuffmanCode {
 public:
  // False for lengths zlib refuses: an over-subscribed code, or an incomplete one other
  // than a single one-bit code (none at all for the code-length code). A code without
  // any symbols is accepted; decoding with it fails.
  bool Build(const uint8_t* lengths, unsigned n, bool codeLengthCode, const uint8_t* skipBySymbol) {
    memset(count_, 0, sizeof count_);
    for (unsigned i = 0; i < n; ++i) ++count_[lengths[i]];
    count_[0] = 0;
    unsigned longest = 0;
    for (unsigned len = 1; len <= kMaxCodeBits; ++len)
      if (count_[len] != 0) longest = len;
    if (longest != 0) {
      int left = 1;
      for (unsigned len = 1; len <= kMaxCodeBits; ++len) {
        left = left * 2 - count_[len];
        if (left < 0) return false;
      }
      if (left > 0 && (codeLengthCode || longest != 1)) return false;
    }

    unsigned offset[kMaxCodeBits + 2] = {};
    for (unsigned len = 1; len <= kMaxCodeBits; ++len) offset[len + 1] = offset[len] + count_[len];
    for (unsigned sym = 0; sym < n; ++sym)
      if (lengths[sym] != 0) symbols_[offset[lengths[sym]]++] = static_cast<uint16_t>(sym);
    FillTables(skipBySymbol);
    return true;
  }

  // bySymbol[symbol] + code length * perCodeBit for the table's code at `index`; `none`
  // where the code is longer or there is none.
  uint32_t PackedEntry(unsigned index, const uint32_t* bySymbol, uint32_t perCodeBit,
                       uint32_t none) const {
    const uint16_t entry = fast_[index];
    const uint32_t packed = bySymbol[entry >> 4] + (entry & 15u) * perCodeBit;
    return entry != 0 ? packed : none;
  }

  // Skip entries by table index.
  const uint8_t* skip() const { return skip_; }
  // How much of the code's room the symbols from the end-of-block code on take, in 2^-15:
  // nearly how often a length comes among literals, where they stand for symbols often
  // enough to be in the table.
  uint32_t LengthShare() const { return lengthShare_; }

  // The symbol whose code begins `word`, and the code's length in `bits`; -1 when the bits
  // begin no code.
  int Decode(uint64_t word, unsigned* bits) const {
    uint16_t entry = fast_[word & ((1u << kFastBits) - 1)];
    if (entry != 0) {
      *bits = entry & 15u;
      return entry >> 4;
    }
    int code = 0;
    int first = 0;
    int index = 0;
    for (unsigned len = 1; len <= kMaxCodeBits; ++len) {
      code |= static_cast<int>((word >> (len - 1)) & 1u);
      int count = count_[len];
      if (code < first + count) {
        *bits = len;
        return symbols_[index + code - first];
      }
      index += count;
      first = (first + count) << 1;
      code <<= 1;
    }
    return -1;
  }

 private:
  // Codes are sent from their first bit on, so the tables are indexed by reversed codes.
  // They grow one code length at a time: at length `len` the first 2^(len-1) entries,
  // where every shorter code stands, are copied once to double them, and then the codes of
  // length `len` are set. Every entry is written once or copied, and no code is repeated
  // in a loop of its own.
  void FillTables(const uint8_t* skipBySymbol) {
    fast_[0] = fast_[1] = 0;
    skip_[0] = skip_[1] = kSkipSpecial;
    lengthShare_ = 0;
    unsigned code = 0;
    unsigned index = 0;
    for (unsigned len = 1; len <= kFastBits; ++len, code <<= 1) {
      const unsigned half = 1u << (len - 1);
      if (len > 1) {
        memcpy(fast_ + half, fast_, half * sizeof fast_[0]);
        memcpy(skip_ + half, skip_, half * sizeof skip_[0]);
      }
      for (unsigned k = 0; k < count_[len]; ++k, ++code) {
        const unsigned reversed = kReversed.bits[code << (kFastBits - len)];
        const unsigned sym = symbols_[index++];
        fast_[reversed] = static_cast<uint16_t>(sym << 4 | len);
        skip_[reversed] = static_cast<uint8_t>(skipBySymbol[sym] + len);
        lengthShare_ += sym >= static_cast<unsigned>(kEndOfBlock) ? 1u << (kMaxCodeBits - len) : 0;
      }
    }
  }

  uint16_t fast_[1u << kFastBits];  // symbol << 4 | code length; 0 for longer codes and none
  uint8_t skip_[1u << kFastBits];
  uint32_t lengthShare_ = 0;
  uint16_t count_[kMaxCodeBits + 1];
  uint16_t symbols_[kMaxSymbols];  // by code length, then by symbol
};

}  // namespace deflate_walk
