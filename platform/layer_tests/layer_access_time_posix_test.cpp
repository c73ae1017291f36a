// Reading a file leaves its last access time as it was, as Windows does by default (native
// only: under Wine the host decides). Whoever may not ask the kernel for that, anyone but the
// file's owner, still reads it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/base/scoped_win32.h"
#include "platform/layer_tests/posix_test_path.h"
#include "tests/support/test_support.h"

using testing_support::ScratchFolder;
using testing_support::WriteFileBytes;

namespace {

// Sets both times of a file to an old moment: a read would then bring the access time up
// to date even under relatime.
struct timespec MakeOld(const std::string& native) {
  const struct timespec old = {1577836800, 0};  // 2020-01-01
  const struct timespec times[2] = {old, old};
  EXPECT_EQ(0, utimensat(AT_FDCWD, native.c_str(), times, 0));
  return old;
}

long long AccessTime(const std::string& native) {
  struct stat st;
  EXPECT_EQ(0, stat(native.c_str(), &st));
  return st.st_atim.tv_sec;
}

bool ReadsThroughHandle(const std::string& path) {
  ScopedFileHandle f(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  char buffer[16];
  DWORD got = 0;
  return f.valid() && ReadFile(f.get(), buffer, sizeof buffer, &got, nullptr) && got > 0;
}

TEST(LayerAccessTime, ReadingLeavesTheAccessTime) {
  ScratchFolder dir;
  const std::string file = dir / "read.bin";
  WriteFileBytes(file, "some bytes to read");
  const std::string native = NativeTestPath(file);
  const long long old = MakeOld(native).tv_sec;

  EXPECT_TRUE(ReadsThroughHandle(file));
  EXPECT_EQ(old, AccessTime(native)) << "ReadFile";
  ASSERT_TRUE(CopyFileA(file.c_str(), (dir / "copy.bin").c_str(), TRUE));
  EXPECT_EQ(old, AccessTime(native)) << "CopyFileA";
  FILE* f = nullptr;
  ASSERT_EQ(0, fopen_s(&f, file.c_str(), "rb"));
  char buffer[16];
  EXPECT_GT(fread(buffer, 1, sizeof buffer, f), 0u);
  fclose(f);
  EXPECT_EQ(old, AccessTime(native)) << "fopen_s";
}

TEST(LayerAccessTime, AnyoneElseStillReads) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to read as another user";
  // A file of root's in a folder anyone may enter, read by a child that has become nobody.
  char name[] = "/tmp/dovrane-access-XXXXXX";
  const int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(9, write(fd, "readable\n", 9));
  close(fd);
  ASSERT_EQ(0, chmod(name, 0644));
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const std::string path = std::string("C:") + name;
    bool ok = setgid(65534) == 0 && setuid(65534) == 0 && ReadsThroughHandle(path);
    FILE* f = nullptr;
    ok = ok && fopen_s(&f, path.c_str(), "rb") == 0 && fgetc(f) == 'r';
    if (f != nullptr) fclose(f);
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  unlink(name);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
