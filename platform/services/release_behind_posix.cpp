#include "platform/services/release_behind_posix.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <system_error>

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
    std::lock_guard<std::mutex> hold(lock_);
    finished_ = true;
  }
  wake_.notify_one();
  if (worker_.joinable()) worker_.join();
}

void ReleaseBehind::HoldDrops() {
  std::lock_guard<std::mutex> hold(lock_);
  dropsHeld_ = true;
}

void ReleaseBehind::ReleaseDrops() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    dropsHeld_ = false;
    pending_.insert(pending_.end(), held_.begin(), held_.end());
    held_.clear();
  }
  wake_.notify_one();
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
  std::lock_guard<std::mutex> hold(lock_);
  if (!started_) {
    started_ = true;
    try {
      worker_ = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
      // No helper: the caller does what must be done itself.
    }
  }
  if (!worker_.joinable()) return false;
  pending_.push_back(r);
  wake_.notify_one();
  return true;
}

void ReleaseBehind::Run() {
  std::unique_lock<std::mutex> hold(lock_);
  for (;;) {
    wake_.wait(hold, [this] { return finished_ || !pending_.empty(); });
    if (pending_.empty()) return;
    Range r = pending_.front();
    pending_.pop_front();
    if (r.dropCache && dropsHeld_) {
      held_.push_back(Range{false, r.fd, nullptr, r.offset, r.size, true});
      r.dropCache = false;  // the page-table entries can go now all the same
    }
    hold.unlock();
    Do(r);
    hold.lock();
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
