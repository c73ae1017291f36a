// Share modes between two processes of this build (native only: under Wine its own server
// keeps them). A child holds handles with some access and share mode; this process's opens,
// copies and deletions of the same file meet them as they would meet them in one process,
// with the same codes, whatever mix of handles the child holds.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/layer_tests/layer_test_util.h"
#include "tests/support/test_support.h"

using layer_test::ErrorAfter;
using testing_support::ScratchFolder;
using testing_support::WriteFileBytes;

namespace {

constexpr DWORD R = GENERIC_READ, W = GENERIC_WRITE, D = DELETE;
constexpr DWORD SR = FILE_SHARE_READ, SW = FILE_SHARE_WRITE, SD = FILE_SHARE_DELETE;

struct Mode {
  DWORD access, share;
};

// A child process that opens `path` once for each mode and holds the handles until it is
// let go (when this object goes).
class Holder {
 public:
  Holder(const std::string& path, const std::vector<Mode>& modes) {
    int ready[2], go[2];
    if (pipe(ready) != 0 || pipe(go) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      close(go[1]);
      std::vector<HANDLE> held;
      char opened = '1';
      for (const Mode& m : modes) {
        HANDLE h = CreateFileA(path.c_str(), m.access, m.share, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) opened = '0';
        held.push_back(h);
      }
      if (write(ready[1], &opened, 1) != 1) _exit(1);
      char end;
      while (read(go[0], &end, 1) > 0) {
      }
      _exit(0);  // the handles go with the process
    }
    close(ready[1]);
    close(go[0]);
    go_ = go[1];
    char opened = '0';
    held_ = pid_ > 0 && read(ready[0], &opened, 1) == 1 && opened == '1';
    close(ready[0]);
  }
  ~Holder() {
    if (go_ >= 0) close(go_);
    int status = 0;
    if (pid_ > 0) waitpid(pid_, &status, 0);
  }
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;
  bool held() const { return held_; }

 private:
  pid_t pid_ = -1;
  int go_ = -1;
  bool held_ = false;
};

unsigned long OpenError(const std::string& path, const Mode& m) {
  ScopedFileHandle h(CreateFileA(path.c_str(), m.access, m.share, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
  return h.valid() ? 0ul : GetLastError();
}

TEST(LayerShareModesAcrossProcesses, OpensMeetTheOtherProcesssHandles) {
  struct Case {
    std::vector<Mode> held;  // by the child
    Mode open;               // here
    unsigned long error;
  } cases[] = {
      {{{R, SR}}, {R, SR}, 0},
      {{{R, SR}}, {W, SR | SW}, 32},  // the holder refuses writers
      {{{R, SR | SW}}, {R, SR}, 0},   // this open refuses writers, and the holder only reads
      {{{W, SR}}, {R, SR}, 32},       // this open refuses the writer that is there
      {{{W, SR}}, {R, SR | SW}, 0},
      {{{W, 0}}, {R, SR | SW | SD}, 32},
      {{{R, 0}}, {R, SR | SW | SD}, 32},  // the archive's reads share nothing
      {{{R, SR | SW | SD}}, {W, SR | SW | SD}, 0},
      {{{R | D, SR | SW | SD}}, {R, SR | SW}, 32},  // this open refuses the deleter
      {{{R, SR | SW}}, {R | D, SR | SW | SD}, 32},  // the holder refuses deletion
      {{{R, SR | SW | SD}}, {R | D, SR | SW | SD}, 0},
      {{{0, SR | SW | SD}}, {R | W | D, 0}, 0},  // a handle that uses nothing excludes nothing
      // Several handles of the other process, only one of which excludes this open.
      {{{R, SR | SW}, {W, SR | SW}}, {R, SR}, 32},
      {{{R, SR | SW}, {W, SR | SW}}, {R, SR | SW}, 0},
      {{{R, SR | SW}, {W, SR | SW}}, {W, SR | SW}, 0},
      {{{R, SR | SW | SD}, {R, SR}}, {W, SR | SW | SD}, 32},
      {{{R, SR | SW | SD}, {R, SR | SW | SD}, {R, SR | SW}}, {R | D, SR | SW | SD}, 32},
  };
  for (const Case& c : cases) {
    ScratchFolder scratch("share-processes");
    const std::string f = scratch / "f.txt";
    WriteFileBytes(f, "x");
    const std::string what = std::to_string(c.held.size()) + " held, then " +
                             std::to_string(c.open.access) + "/" + std::to_string(c.open.share);
    Holder holder(f, c.held);
    ASSERT_TRUE(holder.held()) << what;
    EXPECT_EQ(OpenError(f, c.open), c.error) << what;
  }
}

TEST(LayerShareModesAcrossProcesses, CopiesAndDeletionsMeetTheOtherProcesssHandles) {
  struct Case {
    Mode held;
    bool deleting;  // else copying from it
    unsigned long error;
  } cases[] = {
      {{R, 0}, false, 32},            // a copy reads, and the holder shares no reading
      {{R, SR}, false, 0},            // the copy shares reading and writing
      {{W, SR | SW | SD}, false, 0},  // ... so a writer that shares reading lets it read
      {{R, SR | SW}, true, 32},       // no deletion shared
      {{R, SR | SW | SD}, true, 0},
  };
  for (const Case& c : cases) {
    ScratchFolder scratch("share-processes");
    const std::string f = scratch / "f.txt", copy = scratch / "copy.txt";
    WriteFileBytes(f, "content");
    Holder holder(f, {c.held});
    ASSERT_TRUE(holder.held());
    if (c.deleting) {
      EXPECT_EQ(ErrorAfter(DeleteFileA(f.c_str())), c.error) << c.held.share;
      EXPECT_EQ(testing_support::FileExists(f), c.error != 0) << c.held.share;
    } else {
      EXPECT_EQ(ErrorAfter(CopyFileA(f.c_str(), copy.c_str(), FALSE)), c.error) << c.held.share;
      EXPECT_EQ(testing_support::FileExists(copy), c.error == 0) << c.held.share;
    }
  }
}

}  // namespace
