// The final-block walk past the first 32 KiB of a stream, in two lanes (engine/final_block.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/deflate_bit_reader.h"
#include "engine/deflate_huffman.h"

namespace deflate_walk {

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

}  // namespace deflate_walk
