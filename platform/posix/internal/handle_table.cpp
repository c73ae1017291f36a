// Handle values are multiples of 4 as on Windows, handed out in increasing order and
// reused only after the counter wraps, so a handle closed by mistake is not soon aliased.
#include "platform/posix/internal/handle_table.h"

#include <mutex>
#include <unordered_map>

namespace posix {

namespace {

constexpr uintptr_t kFirst = 0x1000;
constexpr uintptr_t kLast = 0x7FFFFFF0;

struct Table {
  std::mutex lock;
  std::unordered_map<uintptr_t, std::shared_ptr<KernelObject>> objects;
  uintptr_t next = kFirst;
};

Table& TheTable() {
  static Table* table = new Table;  // never destroyed: handles may be closed during exit
  return *table;
}

}  // namespace

HANDLE AddHandle(std::shared_ptr<KernelObject> object) {
  Table& t = TheTable();
  std::lock_guard<std::mutex> guard(t.lock);
  for (uintptr_t tries = 0; tries < (kLast - kFirst) / 4; ++tries) {
    uintptr_t value = t.next;
    t.next = value >= kLast ? kFirst : value + 4;
    if (t.objects.count(value) == 0) {
      t.objects.emplace(value, std::move(object));
      return reinterpret_cast<HANDLE>(value);
    }
  }
  return nullptr;
}

std::shared_ptr<KernelObject> FindHandle(HANDLE handle) {
  Table& t = TheTable();
  std::lock_guard<std::mutex> guard(t.lock);
  auto it = t.objects.find(reinterpret_cast<uintptr_t>(handle));
  return it == t.objects.end() ? nullptr : it->second;
}

std::shared_ptr<KernelObject> RemoveHandle(HANDLE handle) {
  Table& t = TheTable();
  std::lock_guard<std::mutex> guard(t.lock);
  auto it = t.objects.find(reinterpret_cast<uintptr_t>(handle));
  if (it == t.objects.end()) return nullptr;
  std::shared_ptr<KernelObject> object = std::move(it->second);
  t.objects.erase(it);
  return object;
}

}  // namespace posix
