// Pipes, sockets and devices (native only: Windows has no such entries under ordinary
// names). Every way of opening a file refuses them at once with 5, as Windows refuses a
// path that names no file, and never waits on them; searches still list them, so that a
// walk meets them and fails on them instead of passing them over.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/layer_tests/layer_test_util.h"
#include "platform/layer_tests/posix_test_path.h"
#include "platform/services/whole_file.h"
#include "platform/services/zip_raw_file.h"
#include "tests/support/test_support.h"

using testing_support::ScratchFolder;

namespace {

// An open that blocks fails the test (the process dies) instead of hanging the suite.
struct Watchdog {
  Watchdog() { alarm(60); }
  ~Watchdog() { alarm(0); }
};

bool Opens(const std::string& path, DWORD access, DWORD disposition) {
  return ScopedFileHandle(CreateFileA(path.c_str(), access, 7, nullptr, disposition,
                                      FILE_ATTRIBUTE_NORMAL, nullptr))
      .valid();
}

bool FopenWorks(const std::string& path, const char* mode) {
  FILE* f = nullptr;
  const errno_t err = fopen_s(&f, path.c_str(), mode);
  const ScopedStdioFile file(f);
  if (err != 0) SetLastError(err == EACCES ? 5 : 0xBAD);
  return err == 0 && file;
}

bool RawOpenWorks(const std::string& path, zipio::RawMode mode) {
  zipio::RawFile* file = zipio::RawOpen(path.c_str(), mode);
  if (file == nullptr) return false;
  zipio::RawClose(file);
  return true;
}

void MakeSocket(const std::string& native) {
  int s = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(s, 0);
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  ASSERT_LT(native.size(), sizeof address.sun_path);
  memcpy(address.sun_path, native.c_str(), native.size());
  ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << native;
  close(s);  // the entry stays; nobody listens
}

TEST(LayerSpecialFiles, RefusedAtOnceByEveryOpen) {
  Watchdog watchdog;
  ScratchFolder scratch("special");
  ASSERT_EQ(mkfifo(NativeTestPath(scratch / "fifo").c_str(), 0666), 0);
  MakeSocket(NativeTestPath(scratch / "sock"));
  const std::string copyTarget = scratch / "copy.txt";
  struct Open {
    const char* what;
    std::function<bool(const std::string&)> open;  // true when it opened the entry
    bool devices = true;  // refuses devices too (the archive file may be one)
  } opens[] = {
      {"CreateFileA read",
       [](const std::string& p) { return Opens(p, GENERIC_READ, OPEN_EXISTING); }},
      {"CreateFileA write",
       [](const std::string& p) { return Opens(p, GENERIC_WRITE, OPEN_EXISTING); }},
      {"CreateFileA OPEN_ALWAYS",
       [](const std::string& p) { return Opens(p, GENERIC_READ, OPEN_ALWAYS); }},
      {"CreateFileA CREATE_ALWAYS",
       [](const std::string& p) { return Opens(p, GENERIC_WRITE, CREATE_ALWAYS); }},
      {"fopen_s rb", [](const std::string& p) { return FopenWorks(p, "rb"); }},
      {"fopen_s wb", [](const std::string& p) { return FopenWorks(p, "wb"); }},
      {"fopen_s ab", [](const std::string& p) { return FopenWorks(p, "ab"); }},
      {"CopyFileA from it",
       [&](const std::string& p) {
         return CopyFileA(p.c_str(), copyTarget.c_str(), FALSE) != FALSE;
       }},
      {"ReadWholeFile",
       [](const std::string& p) {
         std::vector<uint8_t> b;
         return ReadWholeFile(p.c_str(), b);
       }},
      {"archive file, read",
       [](const std::string& p) { return RawOpenWorks(p, zipio::RawMode::Read); }, false},
      {"archive file, create",
       [](const std::string& p) { return RawOpenWorks(p, zipio::RawMode::Create); }, false},
  };
  for (const std::string& path : {scratch / "fifo", scratch / "sock", std::string("\\dev\\null")}) {
    for (const Open& o : opens) {
      if (path == "\\dev\\null" && !o.devices) continue;
      SetLastError(0);
      EXPECT_FALSE(o.open(path)) << o.what << " " << path;
      EXPECT_EQ(GetLastError(), 5ul) << o.what << " " << path;
    }
    EXPECT_FALSE(testing_support::FileExists(copyTarget)) << path;
  }
  // A special file is no target either: it is never written through nor replaced.
  testing_support::WriteFileBytes(scratch / "f.txt", "x");
  const std::string fifo = scratch / "fifo";
  EXPECT_EQ(layer_test::ErrorAfter(CopyFileA((scratch / "f.txt").c_str(), fifo.c_str(), FALSE)),
            5ul);
  struct stat st;
  ASSERT_EQ(stat(NativeTestPath(fifo).c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST(LayerSpecialFiles, ListedBySearches) {
  ScratchFolder scratch("special");
  ASSERT_EQ(mkfifo(NativeTestPath(scratch / "fifo").c_str(), 0666), 0);
  MakeSocket(NativeTestPath(scratch / "sock"));
  std::vector<std::string> names;
  WIN32_FIND_DATAA found;
  const ScopedSearchHandle h(FindFirstFileA((scratch / "*").c_str(), &found));
  ASSERT_TRUE(h);
  do {
    names.push_back(found.cFileName);
    if (names.back()[0] != '.') {
      EXPECT_EQ(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY, 0u) << names.back();
    }
  } while (FindNextFileA(h.get(), &found));
  EXPECT_EQ(names, (std::vector<std::string>{".", "..", "fifo", "sock"}));
  EXPECT_NE(GetFileAttributesA((scratch / "fifo").c_str()), INVALID_FILE_ATTRIBUTES);
}

}  // namespace
