// The SIGBUS handler behind mapping_guard. The program installs it once; it reads the slots
// without locks: a handler may not take one.
//
// The handler calls mmap, which POSIX does not list as async-signal-safe. It is sound here:
// on Linux, the only system this half is built for, glibc's mmap is the bare system call
// with no state of its own in user space (no lock, no allocation), so whatever the
// interrupted thread was doing cannot be disturbed by it; the kernel maps the page
// atomically for every thread. The one shared thing it touches, errno, is put back.
#include "platform/posix/internal/mapping_guard.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <mutex>

namespace {

struct Slot {
  std::atomic<bool> taken{false};
  std::atomic<uintptr_t> begin{0};
  std::atomic<uintptr_t> end{0};
  std::atomic<bool> lost{false};
};

constexpr int kSlots = 32;
Slot slots[kSlots];
static_assert(std::atomic<uintptr_t>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "the handler reads the slots without locks");
uintptr_t pageSize = 4096;
struct sigaction previous;
std::once_flag installOnce;
std::atomic<bool> installed{false};

// Replaces the lost page under `at` with zeros when it lies in a watched range.
bool Absorb(uintptr_t at) {
  for (Slot& s : slots) {
    const uintptr_t begin = s.begin.load(std::memory_order_acquire);
    const uintptr_t end = s.end.load(std::memory_order_acquire);
    if (begin == 0 || at < begin || at >= end) continue;
    void* page = reinterpret_cast<void*>(at & ~(pageSize - 1));
    if (mmap(page, pageSize, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) ==
        MAP_FAILED) {
      return false;
    }
    s.lost.store(true, std::memory_order_release);
    return true;
  }
  return false;
}

void OnBusError(int signal, siginfo_t* info, void* context) {
  const int savedErrno = errno;
  const bool absorbed = info != nullptr && Absorb(reinterpret_cast<uintptr_t>(info->si_addr));
  errno = savedErrno;
  if (absorbed) return;
  if ((previous.sa_flags & SA_SIGINFO) && previous.sa_sigaction != nullptr) {
    previous.sa_sigaction(signal, info, context);
    return;
  }
  if (!(previous.sa_flags & SA_SIGINFO) && previous.sa_handler != SIG_DFL &&
      previous.sa_handler != SIG_IGN) {
    previous.sa_handler(signal);
    return;
  }
  // Nobody else wanted it: back to the default, and the faulting access, repeated on return,
  // ends the process as it would have without us.
  struct sigaction fallback = {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(SIGBUS, &fallback, nullptr);
}

void Install() {
  const long page = sysconf(_SC_PAGESIZE);
  if (page > 0) pageSize = static_cast<uintptr_t>(page);
  struct sigaction action = {};
  action.sa_sigaction = OnBusError;
  action.sa_flags = SA_SIGINFO | SA_RESTART;
  sigfillset(&action.sa_mask);
  if (sigaction(SIGBUS, &action, &previous) == 0) installed.store(true, std::memory_order_release);
}

}  // namespace

namespace mapping_guard {

void InstallHandler() { std::call_once(installOnce, Install); }

int Watch(const void* begin, size_t size) {
  if (!installed.load(std::memory_order_acquire)) return -1;
  const uintptr_t first = reinterpret_cast<uintptr_t>(begin);
  for (int i = 0; i < kSlots; ++i) {
    bool expected = false;
    if (!slots[i].taken.compare_exchange_strong(expected, true)) continue;
    slots[i].lost.store(false);
    slots[i].end.store(first + ((size + pageSize - 1) & ~(pageSize - 1)),
                       std::memory_order_release);
    slots[i].begin.store(first, std::memory_order_release);
    return i;
  }
  return -1;
}

bool Lost(int slot) {
  return slot >= 0 && slot < kSlots && slots[slot].lost.load(std::memory_order_acquire);
}

void Forget(int slot) {
  if (slot < 0 || slot >= kSlots) return;
  slots[slot].begin.store(0, std::memory_order_release);
  slots[slot].end.store(0, std::memory_order_release);
  slots[slot].lost.store(false);
  slots[slot].taken.store(false, std::memory_order_release);
}

}  // namespace mapping_guard
