// Files deflated ahead of the archive: while the staging copy runs, each copied file of at
// most one piece is read back and deflated on helper threads, as the archive's engines
// would deflate it, and the deflated bytes are kept within a budget. The archive, having
// read such a file's one piece itself, takes the kept bytes only when they inflate to
// exactly the bytes it read; anything else (no entry, a file changed since, a short read)
// is deflated as before. The archive's bytes are therefore the same with or without the
// store: deflating equal bytes gives equal output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/copy_observer.h"

class PieceDeflater;

// What the store keeps at most: deflated bytes, with each entry's name and upkeep.
constexpr size_t kDeflatedAheadBudget = 64u << 20;
// Smaller files are left to the archive: their deflate costs less than looking them up.
constexpr size_t kSmallestDeflatedAhead = 4096;

class DeflatedAhead : public CopyObserver {
 public:
  // Up to `helpers` threads, launched as copies come; none keeps nothing.
  explicit DeflatedAhead(unsigned helpers, size_t budget = kDeflatedAheadBudget);
  // Stops the helpers; every kept entry goes.
  ~DeflatedAhead();
  DeflatedAhead(const DeflatedAhead&) = delete;
  DeflatedAhead& operator=(const DeflatedAhead&) = delete;

  // The helpers a run on `processors` processors leaves beside the copy's own threads.
  static unsigned HelpersFor(unsigned processors);

  // Queues the copied file for a helper.
  void Copied(const std::string& target) override;
  // Takes no more copies; the ones not yet begun are dropped, or with `finishWaiting`
  // deflated first. Returns once every helper has ended.
  void StopDeflating(bool finishWaiting = false);
  // Takes `path`'s entry out of the store. When it holds exactly data[0, size) (CRC-32
  // `crc`), its deflated bytes go to out (room bytes) and their size is returned; 0
  // otherwise.
  size_t Take(const std::string& path, const unsigned char* data, size_t size, uint32_t crc,
              unsigned char* out, size_t room);
  // Every entry goes.
  void Clear();

  struct Counters {
    size_t entries = 0;
    size_t bytes = 0;      // kept now, as the budget counts them
    size_t peakBytes = 0;  // the most ever kept
    size_t given = 0;      // entries the archive used
    size_t refused = 0;    // entries found but not for the bytes the archive read
    unsigned helpersLaunched = 0;
  };
  Counters Read();

 private:
  struct State;
  void Work();

  std::unique_ptr<State> state_;
};

namespace deflated_ahead {

// The store the archive's engines look in, for the scope's life (one at a time).
class InUse {
 public:
  explicit InUse(DeflatedAhead& store);
  ~InUse();
  InUse(const InUse&) = delete;
  InUse& operator=(const InUse&) = delete;
};

// A file read whole in one piece, data[0, size) with CRC-32 `crc`, deflated as the last
// piece into out: the store's bytes when they hold exactly this data, else deflated here.
// The output size, 0 without memory (as PieceDeflater::Deflate).
size_t DeflateWholeFile(PieceDeflater& deflater, const std::string& path, const unsigned char* data,
                        size_t size, uint32_t crc, unsigned char* out, size_t room);

}  // namespace deflated_ahead
