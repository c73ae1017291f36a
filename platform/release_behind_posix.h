// Lets go of source bytes already copied into a new file, on a helper thread while the copy
// goes on: the mapping's page-table entries for them (which would otherwise all be torn down
// at once when the mapping closes), and, for the file being replaced, its cached pages too
// (which the kernel would otherwise free in one piece when the last reference to the old
// file goes, after the rename). Nothing here changes any file; a source read again later is
// simply read from the disk.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

class ReleaseBehind {
 public:
  ReleaseBehind() = default;
  ~ReleaseBehind();  // waits for what was handed over
  ReleaseBehind(const ReleaseBehind&) = delete;
  ReleaseBehind& operator=(const ReleaseBehind&) = delete;

  // Bytes [offset, offset + size) of the file `fd`, mapped at `mapping` (null: not mapped),
  // are copied; `dropCache` for the replaced file's own bytes.
  void Copied(int fd, const uint8_t* mapping, uint64_t offset, uint64_t size, bool dropCache);

 private:
  struct Range {
    int fd;
    const uint8_t* mapping;
    uint64_t offset;
    uint64_t size;
    bool dropCache;
  };
  void Run();
  static void Release(const Range& r);

  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<Range> pending_;
  bool finished_ = false;
  bool started_ = false;
  std::thread worker_;
};
