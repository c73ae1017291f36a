#include "engine/final_block.h"

#include <cstring>

namespace {

constexpr unsigned kMaxCodeBits = 15;
// Codes up to this length are found by one table lookup; longer ones, which stand for rare
// symbols, by walking the canonical code a bit at a time.
constexpr unsigned kFastBits = 11;
constexpr unsigned kMaxSymbols = 288;
constexpr int kEndOfBlock = 256;
constexpr unsigned kMaxLitLenCodes = 286;
constexpr unsigned kMaxDistCodes = 30;
// The farthest a distance reaches back. Once the stream has produced this many bytes no
// distance can reach before its first byte, and the walk stops counting them.
constexpr uint64_t kWindowBytes = 32768;
// Below this share of a literal-and-length code (in 2^-15, see LengthShare) lengths are
// rare, as in data deflate cannot shrink: the walk then takes literals on a branch of their
// own, which a run of literals predicts, instead of waiting on a distance lookup for each.
constexpr uint32_t kRareLengths = 1u << 12;

constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                      15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                      67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t kDistBase[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                    33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                    1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                    6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The order in which a dynamic block gives the lengths of its code-length code.
constexpr uint8_t kCodeLengthOrder[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                          11, 4,  12, 3, 13, 2, 14, 1, 15};

// Where a reader of bits stands: the next `avail` bits of the stream are the low bits of
// `buffer` (the bits above them are the stream's next bits, or zeros past the end of the
// data), and `next` is the first byte not yet in the buffer.
struct BitCursor {
  uint64_t buffer = 0;
  unsigned avail = 0;
  size_t next = 0;

  // Tops the buffer up to at least 56 bits, enough for the longest symbol with its
  // distance (48), from the eight bytes at data + next, which must be there.
  // Unconditional: cheaper than a test.
  void Refill(const unsigned char* data) {
    uint64_t word;
    memcpy(&word, data + next, 8);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    word = __builtin_bswap64(word);
#endif
    buffer |= word << avail;
    next += (63 - avail) >> 3;
    avail |= 56;
  }
  void Drop(unsigned bits) {
    buffer >>= bits;
    avail -= bits;
  }
  uint64_t pos() const { return uint64_t{next} * 8 - avail; }
};

// Bits from the low end of each byte, read from data[0, size).
class BitReader {
 public:
  BitReader(const unsigned char* data, size_t size) : data_(data), size_(size) {}

  // Tops the buffer up to at least 56 bits, then zeros past the end of the data.
  void Need() {
    if (WordLeft()) {
      Refill();
      return;
    }
    while (at_.avail < 56) {  // the last bytes, then zeros
      uint64_t byte = at_.next < size_ ? data_[at_.next] : 0;
      at_.buffer |= byte << at_.avail;
      ++at_.next;
      at_.avail += 8;
    }
  }

  // Eight bytes are left to load: Refill needs no test, and no bit taken can lie past the
  // data.
  bool WordLeft() const { return WordLeft(at_); }
  bool WordLeft(const BitCursor& at) const { return at.next <= size_ && size_ - at.next >= 8; }
  // Need() where WordLeft() holds.
  void Refill() { at_.Refill(data_); }

  uint64_t Peek() const { return at_.buffer; }
  void Drop(unsigned bits) { at_.Drop(bits); }
  uint32_t Take(unsigned bits) {  // at most 32
    Need();
    uint32_t value = static_cast<uint32_t>(at_.buffer & ((uint64_t{1} << bits) - 1));
    Drop(bits);
    return value;
  }
  void ToByteBoundary() { Drop(at_.avail & 7); }
  // Passes over `count` bytes; at a byte boundary.
  void SkipBytes(uint32_t count) {
    uint64_t to = pos() / 8 + count;
    at_ = BitCursor();
    at_.next = to > size_ ? size_ + 1 : static_cast<size_t>(to);  // past the end: not within
  }
  // Every bit taken so far lies within the data.
  bool Within() const { return at_.next <= size_ || pos() <= uint64_t{size_} * 8; }
  uint64_t pos() const { return at_.pos(); }

  // For walks that keep the cursor to themselves.
  const unsigned char* data() const { return data_; }
  size_t size() const { return size_; }
  BitCursor& cursor() { return at_; }

 private:
  const unsigned char* data_;
  size_t size_;
  BitCursor at_;
};

// Every kFastBits-bit number with its bits in reverse order: a code of `len` bits reversed
// is the entry of the code shifted up to kFastBits.
struct ReversedBits {
  uint16_t bits[1u << kFastBits];
};
constexpr ReversedBits MakeReversedBits() {
  ReversedBits r{};
  for (unsigned i = 0; i < (1u << kFastBits); ++i) {
    for (unsigned b = 0; b < kFastBits; ++b)
      r.bits[i] |= static_cast<uint16_t>(((i >> b) & 1u) << (kFastBits - 1 - b));
  }
  return r;
}
constexpr ReversedBits kReversed = MakeReversedBits();

// The walk past kWindowBytes needs only the bits each symbol takes. A skip entry of a
// literal-and-length code holds the bits of the code and of a length's extra bits, and
// kSkipMatch where a distance follows; one of a distance code, the code's and its extra
// bits. kSkipSpecial: the end of the block, a symbol outside the alphabet, a code longer
// than the table or none; these go the long way.
constexpr uint8_t kSkipTaken = 63;
constexpr uint8_t kSkipMatch = 64;
constexpr uint8_t kSkipSpecial = 128;

// Skip entries less the code's length, per symbol.
struct SkipBySymbol {
  uint8_t litLen[kMaxSymbols];
  uint8_t dist[32];
  uint8_t codeLength[19];
};
constexpr SkipBySymbol MakeSkipBySymbol() {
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
constexpr SkipBySymbol kSkipBySymbol = MakeSkipBySymbol();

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

bool StoredBlock(BitReader& in, uint64_t& produced) {
  in.ToByteBoundary();
  uint32_t length = in.Take(16);
  uint32_t complement = in.Take(16);
  if (length != (~complement & 0xFFFFu)) return false;
  in.SkipBytes(length);
  produced += length;
  return true;
}

void FixedCodes(HuffmanCode& litLen, HuffmanCode& dist) {
  uint8_t lengths[kMaxSymbols];
  memset(lengths, 8, 144);
  memset(lengths + 144, 9, 112);
  memset(lengths + 256, 7, 24);
  memset(lengths + 280, 8, 8);
  litLen.Build(lengths, kMaxSymbols, false, kSkipBySymbol.litLen);
  memset(lengths, 5, 32);
  dist.Build(lengths, 32, false, kSkipBySymbol.dist);
}

bool DynamicCodes(BitReader& in, HuffmanCode& litLen, HuffmanCode& dist) {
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

enum class Step { kNext, kEnd, kInvalid };

// One symbol decoded the long way: a code longer than the tables hold, the end of the
// block, or bits that are no code.
Step WalkSymbol(BitReader& in, const HuffmanCode& litLen, const HuffmanCode& dist,
                uint64_t& produced) {
  const uint64_t word = in.Peek();
  unsigned bits = 0;
  int sym = litLen.Decode(word, &bits);
  if (sym < 0) return Step::kInvalid;
  if (sym <= kEndOfBlock) {
    in.Drop(bits);
    if (sym == kEndOfBlock) return Step::kEnd;
    ++produced;
    return Step::kNext;
  }
  unsigned lengthCode = static_cast<unsigned>(sym - 257);
  if (lengthCode >= 29) return Step::kInvalid;
  // A length, its extra bits, a distance code and its extra bits: at most 48 bits, all
  // within the word.
  unsigned used = bits;
  unsigned extra = kLengthExtra[lengthCode];
  uint32_t length =
      kLengthBase[lengthCode] + static_cast<uint32_t>((word >> used) & ((1u << extra) - 1));
  used += extra;
  int distCode = dist.Decode(word >> used, &bits);
  if (distCode < 0 || distCode >= static_cast<int>(kMaxDistCodes)) return Step::kInvalid;
  used += bits;
  extra = kDistExtra[distCode];
  uint32_t distance =
      kDistBase[distCode] + static_cast<uint32_t>((word >> used) & ((1u << extra) - 1));
  used += extra;
  if (distance > produced) return Step::kInvalid;  // before the stream's first byte
  produced += length;
  in.Drop(used);
  return Step::kNext;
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

// The walk while eight bytes are left to load and fewer than kWindowBytes are produced, on
// local copies the compiler keeps in registers: literals take a branch of their own, the
// commonest and shortest path. Stops before a symbol that goes the long way (the end of the
// block among them).
void CountingCodes(BitReader& reader, const PackedCodes& codes, uint64_t& producedOut,
                   uint32_t& tooFarOut) {
  using P = PackedCodes;
  constexpr uint64_t kMask = (1u << kFastBits) - 1;
  constexpr uint32_t kLengthFlag = P::kIsLength.Put(1);
  BitReader in = reader;
  uint64_t produced = producedOut;
  uint32_t tooFar = tooFarOut;
  while (in.WordLeft() && produced < kWindowBytes) {
    in.Refill();
    uint64_t word = in.Peek();
    uint32_t e = codes.litLen[word & kMask];
    if ((e & (P::kSpecial | kLengthFlag)) == 0) {
      // A literal takes at most kFastBits: a second one fits without a refill.
      in.Drop(P::kTaken.Get(e));
      ++produced;
      word = in.Peek();
      e = codes.litLen[word & kMask];
      if ((e & (P::kSpecial | kLengthFlag)) == 0) {
        in.Drop(P::kTaken.Get(e));
        ++produced;
        continue;
      }
      // A match needs its 48 bits: the low bits, and so the entry, stay as they are.
      if (!in.WordLeft()) break;
      in.Refill();
      word = in.Peek();
    }
    if ((e & P::kSpecial) != 0) break;
    const unsigned taken = P::kTaken.Get(e);
    const uint32_t d = codes.dist[(word >> taken) & kMask];
    if ((d & P::kSpecial) != 0) break;
    const uint32_t length = P::MatchLength(e, word);
    const uint32_t distance = P::MatchDistance(d, word, taken);
    tooFar |= distance > produced ? 1u : 0u;
    produced += length;
    in.Drop(taken + P::kTaken.Get(d));
  }
  reader = in;
  producedOut = produced;
  tooFarOut = tooFar;
}

// The walk past kWindowBytes, where every bit is still read through the block's codes but
// no byte is counted: a position in the block is all there is to a walk's state, and the
// codes from one position on are the same whoever reads them. So a second walk, the lead,
// starts a little ahead at a guessed position (most likely within a code) and runs
// beside the first, on the processor's idle units; Huffman codes soon fall into step
// again, and the first walk, reaching the lead's first steps, takes the lead's place.
// kLiteralsFirst: literals take a branch of their own (for codes under kRareLengths).
template <bool kLiteralsFirst>
class Skipper {
 public:
  Skipper(const unsigned char* data, size_t size, const HuffmanCode& litLen,
          const HuffmanCode& dist)
      : data_(data), size_(size), litLen_(litLen), dist_(dist) {}

  // Walks `in` on while the bytes of two refills are left to load, up to the end of its
  // block or bits that are no code.
  void Walk(BitCursor& reader) const {
    BitCursor in = reader;  // in a register, not written back at every step
    while (Round(in)) {
    }
    reader = in;
  }

 private:
  static constexpr size_t kLeadBytes = 1024;
  static constexpr unsigned kMarkCount = 32;

  // Where the lead's first steps end, in order.
  struct Marks {
    uint64_t at[kMarkCount];
    unsigned count = 0;
    // False once full.
    bool Add(uint64_t pos) {
      at[count++] = pos;
      return count < kMarkCount;
    }
  };

  // One round of `in` with a lead kLeadBytes ahead; false where `in` has stopped.
  bool Round(BitCursor& in) const {
    const size_t start = static_cast<size_t>(in.pos() / 8) + kLeadBytes;
    if (start > size_ || size_ - start < kLeadBytes + 16) {
      WalkAlone(in);
      return false;
    }
    in.Refill(data_);
    BitCursor lead;
    lead.next = start;
    Marks marks;
    marks.Add(lead.pos());
    lead.Refill(data_);
    if (!Race(in, lead, start, marks)) return false;
    Meet(in, lead, marks);
    return true;
  }

  // Steps both walks in turn until `in` has loaded the byte where `lead` began, and notes
  // where the lead's first steps end. False where `in` stops before; the bytes it loads
  // need no test.
  bool Race(BitCursor& in, BitCursor& lead, size_t start, Marks& marks) const {
    while (in.next < start) {
      if (!Step(in)) return false;
      if (!LeadStep(lead)) return Alone(in, start);
      if (!marks.Add(lead.pos())) return RaceOn(in, lead, start);
    }
    return true;
  }

  // The race once the marks are taken.
  bool RaceOn(BitCursor& in, BitCursor& lead, size_t start) const {
    while (in.next < start) {
      if (!Step(in)) return false;
      if (!LeadStep(lead)) return Alone(in, start);
    }
    return true;
  }

  // The race once the lead has stopped.
  bool Alone(BitCursor& in, size_t start) const {
    while (in.next < start) {
      if (!Step(in)) return false;
    }
    return true;
  }

  bool LeadStep(BitCursor& lead) const { return WordLeft(lead) && Step(lead); }

  // The end of the data is near: no room for a lead.
  void WalkAlone(BitCursor& in) const {
    if (!WordLeft(in)) return;
    in.Refill(data_);
    while (WordLeft(in) && Step(in)) {
    }
  }

  // Steps `in` on alone until it stands where one of the lead's steps ended, from where
  // both walks are one, and takes the lead's place; or until it has passed them all.
  void Meet(BitCursor& in, const BitCursor& lead, const Marks& marks) const {
    unsigned next = 0;
    for (;;) {
      const uint64_t pos = in.pos();
      while (next < marks.count && marks.at[next] < pos) ++next;
      if (next == marks.count) return;
      if (marks.at[next] == pos) {
        in = lead;
        return;
      }
      if (!WordLeft(in) || !Step(in)) return;
    }
  }

  // The bytes of two refills are left to load, a step's most.
  bool WordLeft(const BitCursor& at) const { return at.next + 16 <= size_; }

  // One step where WordLeft holds: the tables' way, else the codes' own. False, with
  // nothing taken, at the end of the block and at bits that are no code. Before and after,
  // at least kFastBits bits are in the buffer, for the first lookup of the next step.
  // The steps are spelt out in every loop, the rare long way called.
  [[gnu::always_inline]] bool Step(BitCursor& in) const { return TableStep(in) || CodeStep(in); }

  // A table entry and the distance after it, without a branch between them. An entry takes
  // at most 16 bits and a distance 24, within the 56 a refill leaves; so 16 are left. The
  // entry is looked up before the refill, which it does not wait for.
  [[gnu::always_inline]] bool TableStep(BitCursor& in) const {
    constexpr uint64_t kMask = (1u << kFastBits) - 1;
    const unsigned e = litLen_.skip()[in.buffer & kMask];
    in.Refill(data_);
    if (kLiteralsFirst && (e & (kSkipMatch | kSkipSpecial)) == 0) {
      in.Drop(e);
      return true;
    }
    const uint64_t word = in.buffer;
    const unsigned taken = e & kSkipTaken;
    const unsigned matched = 0u - ((e & kSkipMatch) >> 6);
    const unsigned d = dist_.skip()[(word >> taken) & kMask] & matched;
    if (((e | d) & kSkipSpecial) != 0) return false;
    in.Drop(taken + d);
    return true;
  }

  // One symbol decoded through the codes, for a code longer than the tables hold.
  [[gnu::noinline]] bool CodeStep(BitCursor& in) const {
    in.Refill(data_);
    const uint64_t word = in.buffer;
    unsigned bits = 0;
    const int sym = litLen_.Decode(word, &bits);
    if (sym < 0 || sym == kEndOfBlock) return false;
    if (sym < kEndOfBlock) {
      in.Drop(bits);
      return true;  // at most 15 bits of the 56
    }
    const unsigned lengthCode = static_cast<unsigned>(sym - 257);
    if (lengthCode >= 29) return false;
    const unsigned used = bits + kLengthExtra[lengthCode];
    const int distCode = dist_.Decode(word >> used, &bits);
    if (distCode < 0 || distCode >= static_cast<int>(kMaxDistCodes)) return false;
    in.Drop(used + bits + kDistExtra[distCode]);
    in.Refill(data_);
    return true;
  }

  const unsigned char* data_;
  size_t size_;
  const HuffmanCode& litLen_;
  const HuffmanCode& dist_;
};

// Walks the codes of one block up to its end-of-block code, as inflating it would.
bool CodedBlock(BitReader& in, BlockCodes& codes, uint64_t& produced) {
  uint32_t tooFar = 0;  // a distance reached before the first byte: refused at the end
  for (;;) {
    if (produced < kWindowBytes) {
      CountingCodes(in, codes.Counting(), produced, tooFar);
    } else {
      if (codes.litLen().LengthShare() < kRareLengths) {
        Skipper<true>(in.data(), in.size(), codes.litLen(), codes.dist()).Walk(in.cursor());
      } else {
        Skipper<false>(in.data(), in.size(), codes.litLen(), codes.dist()).Walk(in.cursor());
      }
    }
    in.Need();
    if (!in.Within()) return false;
    const Step step = WalkSymbol(in, codes.litLen(), codes.dist(), produced);
    if (step == Step::kNext) continue;
    return step == Step::kEnd && tooFar == 0;
  }
}

}  // namespace

bool FindFinalBlock(const unsigned char* data, size_t size, FinalBlockBits* found) {
  BitReader in(data, size);
  BlockCodes codes;
  uint64_t produced = 0;  // bytes inflated so far, counted up to kWindowBytes or more
  for (;;) {
    uint64_t start = in.pos();
    uint32_t header = in.Take(3);
    bool ok = false;
    switch (header >> 1) {
      case 0:
        ok = StoredBlock(in, produced);
        break;
      case 1:
        codes.UseFixed();
        ok = CodedBlock(in, codes, produced);
        break;
      case 2:
        ok = codes.ReadDynamic(in) && CodedBlock(in, codes, produced);
        break;
      default:
        break;
    }
    if (!ok || !in.Within()) return false;
    if (header & 1) {
      found->start = start;
      found->end = in.pos();
      return true;
    }
  }
}
