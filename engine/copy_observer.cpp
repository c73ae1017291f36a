/*
 * Keeps one process-wide observer pointer, which a Listen scope sets and clears and each reported
 * copy reads.
 */
#include "engine/copy_observer.h"

#include <atomic>

#include "platform/win32.h"

namespace {

std::atomic<CopyObserver*> listening{nullptr};

}  // namespace

namespace copy_observer {

Listen::Listen(CopyObserver& observer) { listening.store(&observer, std::memory_order_release); }

// Stores null rather than the previous observer, so scopes cannot nest.
Listen::~Listen() { listening.store(nullptr, std::memory_order_release); }

void Copied(const std::string& target) {
  // Loaded once, so the test and the call use the same pointer.
  CopyObserver* observer = listening.load(std::memory_order_acquire);
  if (observer == nullptr) return;
  const DWORD kept = GetLastError();
  observer->Copied(target);
  SetLastError(kept);
}

}  // namespace copy_observer
