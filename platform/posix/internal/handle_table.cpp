// Handle values are multiples of 4 as on Windows, handed out in increasing order and
// reused only after the counter wraps, so a handle closed by mistake is not soon aliased.
// Every worker opens and closes handles for every file it reads, so the table is split into
// slots by handle value, each with a lock of its own: two threads meet on a lock only when
// their handles share a slot, and the counter is a lone atomic.
#include "platform/posix/internal/handle_table.h"

#include <atomic>
#include <mutex>
#include <unordered_map>

namespace posix {

namespace {

constexpr uintptr_t kFirst = 0x1000;
constexpr uintptr_t kLast = 0x7FFFFFF0;
constexpr uintptr_t kSlots = 64;

// On a cache line of its own, so that slots used by different threads do not share one.
struct alignas(64) Slot {
  std::mutex lock;
  std::unordered_map<uintptr_t, std::shared_ptr<KernelObject>> objects;
};

struct Table {
  std::atomic<uintptr_t> next{kFirst};
  Slot slots[kSlots];
};

Table& TheTable() {
  static Table* table = new Table;  // never destroyed: handles may be closed during exit
  return *table;
}

// Consecutive handles land in consecutive slots.
Slot& SlotOf(Table& t, uintptr_t value) { return t.slots[(value >> 2) % kSlots]; }

// The next value of the counter, wrapping from kLast to kFirst.
uintptr_t TakeNext(Table& t) {
  uintptr_t value = t.next.load(std::memory_order_relaxed);
  while (!t.next.compare_exchange_weak(value, value >= kLast ? kFirst : value + 4,
                                       std::memory_order_relaxed)) {
  }
  return value;
}

}  // namespace

HANDLE AddHandle(std::shared_ptr<KernelObject> object) {
  Table& t = TheTable();
  for (uintptr_t tries = 0; tries < (kLast - kFirst) / 4; ++tries) {
    const uintptr_t value = TakeNext(t);
    Slot& slot = SlotOf(t, value);
    std::lock_guard<std::mutex> guard(slot.lock);
    if (slot.objects.try_emplace(value, std::move(object)).second)
      return reinterpret_cast<HANDLE>(value);
  }
  return nullptr;
}

std::shared_ptr<KernelObject> FindHandle(HANDLE handle) {
  const uintptr_t value = reinterpret_cast<uintptr_t>(handle);
  Slot& slot = SlotOf(TheTable(), value);
  std::lock_guard<std::mutex> guard(slot.lock);
  auto it = slot.objects.find(value);
  return it == slot.objects.end() ? nullptr : it->second;
}

std::shared_ptr<KernelObject> RemoveHandle(HANDLE handle) {
  const uintptr_t value = reinterpret_cast<uintptr_t>(handle);
  Slot& slot = SlotOf(TheTable(), value);
  std::shared_ptr<KernelObject> object;
  {
    std::lock_guard<std::mutex> guard(slot.lock);
    auto it = slot.objects.find(value);
    if (it == slot.objects.end()) return nullptr;
    object = std::move(it->second);
    slot.objects.erase(it);
  }
  return object;  // released by the caller, outside the slot's lock
}

}  // namespace posix
