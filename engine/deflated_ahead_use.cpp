// The archive's side of the store: the one its engines look in while it runs.
#include <atomic>

#include "engine/deflated_ahead.h"
#include "engine/piece_deflate.h"

namespace {

std::atomic<DeflatedAhead*> inUse{nullptr};

}  // namespace

namespace deflated_ahead {

InUse::InUse(DeflatedAhead& store) { inUse.store(&store, std::memory_order_release); }

InUse::~InUse() { inUse.store(nullptr, std::memory_order_release); }

size_t DeflateWholeFile(PieceDeflater& deflater, const std::string& path, const unsigned char* data,
                        size_t size, uint32_t crc, unsigned char* out, size_t room) {
  DeflatedAhead* store = inUse.load(std::memory_order_acquire);
  if (store != nullptr && room >= PieceDeflater::Bound(size)) {
    const size_t taken = store->Take(path, data, size, crc, out, room);
    if (taken != 0) return taken;
  }
  return deflater.Deflate(data, size, true, out, room);
}

}  // namespace deflated_ahead
