#include "platform/services/release_behind_posix.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

uint64_t PageSize() {
  static const uint64_t page = [] {
    const long p = sysconf(_SC_PAGESIZE);
    return p > 0 ? static_cast<uint64_t>(p) : 4096u;
  }();
  return page;
}

}  // namespace

ReleaseBehind::~ReleaseBehind() {
  {
    Hold h(state_);
    h->finished = true;
    h.Mark(1);
  }
  crew_.JoinAll();
}

void ReleaseBehind::HoldDrops() {
  Hold h(state_);
  h->dropsHeld = true;
}

void ReleaseBehind::ReleaseDrops() {
  Hold h(state_);
  h->dropsHeld = false;
  if (h->held.empty()) return;
  // The helper waits only while nothing is pending.
  if (h->pending.empty()) h.Mark(1);
  h->pending.insert(h->pending.end(), h->held.begin(), h->held.end());
  h->held.clear();
}

void ReleaseBehind::Written(int fd, uint64_t offset, uint64_t size) {
  const Range r{true, fd, nullptr, offset, size, false};
  if (!Hand(r)) Do(r);
}

void ReleaseBehind::Copied(int fd, const uint8_t* mapping, uint64_t offset, uint64_t size,
                           bool dropCache) {
  Hand(Range{false, fd, mapping, offset, size, dropCache});
}

bool ReleaseBehind::Hand(const Range& r) {
  Hold h(state_);
  if (!h->tried) {
    // Started by the first range, once: without it the caller does what must be done itself.
    h->tried = true;
    h->helper = crew_.Launch([this] { Run(); });
  }
  if (!h->helper) return false;
  if (h->pending.empty()) h.Mark(1);
  h->pending.push_back(r);
  return true;
}

void ReleaseBehind::Run() {
  Hold h(state_);
  for (;;) {
    h.WaitFor([](State& s) { return s.finished || !s.pending.empty(); });
    if (h->pending.empty()) return;
    Range r = h->pending.front();
    h->pending.pop_front();
    if (r.dropCache && h->dropsHeld) {
      h->held.push_back(Range{false, r.fd, nullptr, r.offset, r.size, true});
      r.dropCache = false;  // the page-table entries can go now all the same
    }
    h.Release();
    Do(r);
    h.Possess();
  }
}

void ReleaseBehind::Do(const Range& r) {
  if (r.written) {
#ifdef SYNC_FILE_RANGE_WRITE
    sync_file_range(r.fd, static_cast<off_t>(r.offset), static_cast<off_t>(r.size),
                    SYNC_FILE_RANGE_WRITE);
#endif
    return;
  }
  // Whole pages inside the range only: the neighbours may still be needed.
  const uint64_t page = PageSize();
  const uint64_t first = (r.offset + page - 1) & ~(page - 1);
  const uint64_t end = (r.offset + r.size) & ~(page - 1);
  if (end <= first) return;
  if (r.mapping != nullptr) {
    // The mapping starts at file offset 0 on a page boundary, so file pages are mapping pages.
    madvise(const_cast<uint8_t*>(r.mapping) + first, end - first, MADV_DONTNEED);
  }
  if (r.dropCache) {
    posix_fadvise(r.fd, static_cast<off_t>(first), static_cast<off_t>(end - first),
                  POSIX_FADV_DONTNEED);
  }
}
