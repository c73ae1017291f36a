#include "engine/final_block.h"

#include <cstdint>

#include "engine/deflate_bit_reader.h"
#include "engine/deflate_block_codes.h"
#include "engine/deflate_huffman.h"
#include "engine/final_block_lanes.h"

namespace {

using namespace deflate_walk;

// The farthest a distance reaches back. Once the stream has produced this many bytes no
// distance can reach before its first byte, and the walk stops counting them.
constexpr uint64_t kWindowBytes = 32768;
// Below this share of a literal-and-length code (in 2^-15, see LengthShare) lengths are
// rare, as in data deflate cannot shrink: the walk then takes literals on a branch of their
// own, which a run of literals predicts, instead of waiting on a distance lookup for each.
constexpr uint32_t kRareLengths = 1u << 12;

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
