// Work that follows a large copy into a new file, done on a helper thread while the copy goes
// on: handing each written slice of the new file to the disk (so the closing fsync has little
// left to wait for), and letting go of source bytes already copied: the mapping's page-table
// entries for them (which would otherwise all be torn down at once when the mapping closes),
// and, for the file being replaced, its cached pages too (which the kernel would otherwise
// free in one piece when the last reference to the old file goes, after the rename). Nothing
// here changes what any file holds; a source read again later is simply read from the disk.
// Without a helper thread the slices are handed to the disk inline and nothing is let go.
#pragma once

#include <cstdint>
#include <deque>

#include "platform/base/thread_kit.h"

class ReleaseBehind {
 public:
  ReleaseBehind() = default;
  ~ReleaseBehind();  // waits for what was handed over
  ReleaseBehind(const ReleaseBehind&) = delete;
  ReleaseBehind& operator=(const ReleaseBehind&) = delete;

  // While held, the replaced file's cached pages are kept (something still reads them through
  // the file); what would have been let go meanwhile goes when they are released.
  void HoldDrops();
  void ReleaseDrops();

  // Bytes [offset, offset + size) of the new file `fd` are written.
  void Written(int fd, uint64_t offset, uint64_t size);
  // Bytes [offset, offset + size) of the file `fd`, mapped at `mapping` (null: not mapped),
  // are copied; `dropCache` for the replaced file's own bytes.
  void Copied(int fd, const uint8_t* mapping, uint64_t offset, uint64_t size, bool dropCache);

 private:
  struct Range {
    bool written;  // else copied
    int fd;
    const uint8_t* mapping;
    uint64_t offset;
    uint64_t size;
    bool dropCache;
  };
  struct State {
    std::deque<Range> pending;
    std::deque<Range> held;  // cache drops waiting for ReleaseDrops
    bool dropsHeld = false;
    bool finished = false;
    bool tried = false;   // to start the helper
    bool helper = false;  // it runs
  };
  using Hold = thread_kit::Guarded<State>::Hold;

  bool Hand(const Range& r);  // false: no helper
  void Run();
  static void Do(const Range& r);

  thread_kit::Guarded<State> state_;
  thread_kit::Crew crew_{1};  // after state_: joined before it goes
};
