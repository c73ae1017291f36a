// A deflate block's header and codes as the final-block walk reads them: stored blocks, the
// fixed codes, a dynamic block's code lengths, and the codes packed for one lookup per symbol.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/deflate_bit_reader.h"
#include "engine/deflate_huffman.h"

namespace deflate_walk {

inline bool StoredBlock(BitReader& in, uint64_t& produced) {
  in.ToByteBoundary();
  uint32_t length = in.Take(16);
  uint32_t complement = in.Take(16);
  if (length != (~complement & 0xFFFFu)) return false;
  in.SkipBytes(length);
  produced += length;
  return true;
}

inline void FixedCodes(HuffmanCode& litLen, HuffmanCode& dist) {
  uint8_t lengths[kMaxSymbols];
  memset(lengths, 8, 144);
  memset(lengths + 144, 9, 112);
  memset(lengths + 256, 7, 24);
  memset(lengths + 280, 8, 8);
  litLen.Build(lengths, kMaxSymbols, false, kSkipBySymbol.litLen);
  memset(lengths, 5, 32);
  dist.Build(lengths, 32, false, kSkipBySymbol.dist);
}

inline bool DynamicCodes(BitReader& in, HuffmanCode& litLen, HuffmanCode& dist) {
  unsigned litLenCount = in.Take(5) + 257;
  unsigned distCount = in.Take(5) + 1;
  unsigned codeLengthCount = in.Take(4) + 4;
  if (litLenCount > kMaxLitLenCodes || distCount > kMaxDistCodes) return false;
  uint8_t codeLengthLengths[19] = {};
  for (unsigned i = 0; i < codeLengthCount; ++i)
    codeLengthLengths[kCodeLengthOrder[i]] = static_cast<uint8_t>(in.Take(3));
  HuffmanCode codeLengths;
  if (!codeLengths.Build(codeLengthLengths, 19, true, kSkipBySymbol.codeLength)) return false;

  uint8_t lengths[kMaxLitLenCodes + kMaxDistCodes] = {};
  const unsigned total = litLenCount + distCount;
  for (unsigned have = 0; have < total;) {
    in.Need();
    if (!in.Within()) return false;
    unsigned bits = 0;
    int sym = codeLengths.Decode(in.Peek(), &bits);
    if (sym < 0) return false;
    in.Drop(bits);
    if (sym < 16) {
      lengths[have++] = static_cast<uint8_t>(sym);
      continue;
    }
    uint8_t value = 0;
    unsigned repeat;
    if (sym == 16) {
      if (have == 0) return false;
      value = lengths[have - 1];
      repeat = 3 + in.Take(2);
    } else if (sym == 17) {
      repeat = 3 + in.Take(3);
    } else {
      repeat = 11 + in.Take(7);
    }
    if (repeat > total - have) return false;
    memset(lengths + have, value, repeat);
    have += repeat;
  }
  if (lengths[kEndOfBlock] == 0) return false;
  return litLen.Build(lengths, litLenCount, false, kSkipBySymbol.litLen) &&
         dist.Build(lengths + litLenCount, distCount, false, kSkipBySymbol.dist);
}

// One field of a packed table entry: `width` bits from bit `shift`.
struct PackedField {
  unsigned shift;
  unsigned width;
  constexpr uint32_t Put(uint32_t value) const { return value << shift; }
  constexpr uint32_t Get(uint32_t entry) const { return (entry >> shift) & ((1u << width) - 1); }
};

// The codes of a block packed for the walk: per table index, everything a symbol of up to
// kFastBits bits needs, in one lookup. Entries with kSpecial go the long way (WalkSymbol).
struct PackedCodes {
  static constexpr uint32_t kSpecial = 1u << 31;
  // Both tables: the bits taken with the extra bits, and the code's length alone. Six bits
  // for the first, the width of a 64-bit shift count: the shift needs no mask of its own.
  static constexpr PackedField kTaken{0, 6};
  static constexpr PackedField kCodeLength{6, 4};
  // Literal and length: extra bits, bytes produced before the extra bits, a length or not.
  static constexpr PackedField kLengthExtraBits{10, 3};
  static constexpr PackedField kLengthStart{13, 9};
  static constexpr PackedField kIsLength{22, 1};
  // Distance: extra bits and base distance.
  static constexpr PackedField kDistExtraBits{10, 4};
  static constexpr PackedField kDistStart{14, 15};

  uint32_t litLen[1u << kFastBits];
  uint32_t dist[1u << kFastBits];

  // A table entry less the code's length, per symbol: the length adds the same to every
  // entry (kTaken and kCodeLength), so that packing a block's codes is one lookup and one
  // add per index, without a branch.
  struct BySymbol {
    uint32_t litLen[kMaxSymbols];
    uint32_t dist[32];
  };
  static constexpr uint32_t kPerCodeBit = kTaken.Put(1) | kCodeLength.Put(1);
  static constexpr BySymbol MakeBySymbol() {
    BySymbol t{};
    for (unsigned sym = 0; sym < kMaxSymbols; ++sym) {
      if (sym < static_cast<unsigned>(kEndOfBlock)) {
        t.litLen[sym] = kLengthStart.Put(1);
      } else if (sym == static_cast<unsigned>(kEndOfBlock) || sym >= 257 + 29) {
        t.litLen[sym] = kSpecial;
      } else {
        const unsigned code = sym - 257;
        t.litLen[sym] = kTaken.Put(kLengthExtra[code]) | kLengthExtraBits.Put(kLengthExtra[code]) |
                        kLengthStart.Put(kLengthBase[code]) | kIsLength.Put(1);
      }
    }
    for (unsigned sym = 0; sym < 32; ++sym) {
      t.dist[sym] = sym >= kMaxDistCodes
                        ? kSpecial
                        : kTaken.Put(kDistExtra[sym]) | kDistExtraBits.Put(kDistExtra[sym]) |
                              kDistStart.Put(kDistBase[sym]);
    }
    return t;
  }

  // A match read from `word`, whose low bits are the length's code: the extra bits follow
  // the code, the length's after its code and the distance's after both codes.
  static uint32_t MatchLength(uint32_t e, uint64_t word) {
    return kLengthStart.Get(e) + static_cast<uint32_t>((word >> kCodeLength.Get(e)) &
                                                       ((1u << kLengthExtraBits.Get(e)) - 1));
  }
  static uint32_t MatchDistance(uint32_t d, uint64_t word, unsigned lengthTaken) {
    return kDistStart.Get(d) + static_cast<uint32_t>((word >> (lengthTaken + kCodeLength.Get(d))) &
                                                     ((1u << kDistExtraBits.Get(d)) - 1));
  }

  void Pack(const HuffmanCode& litLenCode, const HuffmanCode& distCode) {
    static constexpr BySymbol kBySymbol = MakeBySymbol();
    for (unsigned i = 0; i < (1u << kFastBits); ++i) {
      litLen[i] = litLenCode.PackedEntry(i, kBySymbol.litLen, kPerCodeBit, kSpecial);
      dist[i] = distCode.PackedEntry(i, kBySymbol.dist, kPerCodeBit, kSpecial);
    }
  }
};

// A block's two codes, and their tables for counting, packed when a walk first needs them:
// most blocks of a long stream begin past kWindowBytes and never count.
class BlockCodes {
 public:
  // The fixed codes replace whatever a dynamic block left, and stay, packed, while blocks
  // with fixed codes follow one another.
  void UseFixed() {
    if (fixed_) return;
    FixedCodes(litLen_, dist_);
    Built(true);
  }
  bool ReadDynamic(BitReader& in) {
    Built(false);
    return DynamicCodes(in, litLen_, dist_);
  }

  const HuffmanCode& litLen() const { return litLen_; }
  const HuffmanCode& dist() const { return dist_; }
  const PackedCodes& Counting() {
    if (!countingPacked_) counting_.Pack(litLen_, dist_);
    countingPacked_ = true;
    return counting_;
  }

 private:
  void Built(bool fixed) {
    fixed_ = fixed;
    countingPacked_ = false;
  }

  HuffmanCode litLen_;
  HuffmanCode dist_;
  PackedCodes counting_;
  bool fixed_ = false;
  bool countingPacked_ = false;
};

}  // namespace deflate_walk
