#include "fsutil/folder_time.h"

#include <gtest/gtest.h>

#include "fsutil/folder_tree.h"
#include "tests/support/test_support.h"

using namespace testing_support;

namespace {

FILETIME At(ULONGLONG value) {
  FILETIME t;
  t.dwLowDateTime = static_cast<DWORD>(value & 0xFFFFFFFFu);
  t.dwHighDateTime = static_cast<DWORD>(value >> 32);
  return t;
}

ULONGLONG ValueOf(const FILETIME& t) {
  return (static_cast<ULONGLONG>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

// 2020-01-02 03:04:06 UTC, on a two-second boundary as zip times are.
const ULONGLONG kTime = 132224798460000000ull;

TEST(FolderTime, SetAndReadBack) {
  ScratchFolder scratch("ftime");
  const std::string folder = scratch / "f";
  MakeFolders(folder);
  ASSERT_TRUE(SetFolderLastWriteTime(folder.c_str(), At(kTime)));
  FILETIME got;
  ASSERT_TRUE(GetLastWriteTime(folder.c_str(), &got));
  EXPECT_EQ(ValueOf(got), kTime);
  EXPECT_FALSE(SetFolderLastWriteTime((scratch / "missing").c_str(), At(kTime)));
}

TEST(FolderTime, CopiedFoldersTakeTheirSourcesTimesAfterTheirContent) {
  ScratchFolder scratch("ftime2");
  const std::string src = scratch / "src";
  WriteFileBytes(src + "\\a.txt", "a");
  WriteFileBytes(src + "\\sub\\deep\\b.txt", "b");
  MakeFolders(src + "\\empty");
  const char* folders[] = {"", "\\sub", "\\sub\\deep", "\\empty"};
  ULONGLONG t = kTime;
  for (const char* f : folders) {
    ASSERT_TRUE(SetFolderLastWriteTime((src + f).c_str(), At(t)));
    t += 20000000ull * 3600;  // two hours apart
  }
  ASSERT_TRUE(CopyFolder(src.c_str(), (scratch / "out").c_str(), nullptr, TRUE));
  t = kTime;
  for (const char* f : folders) {
    FILETIME got;
    ASSERT_TRUE(GetLastWriteTime((scratch / "out" + f).c_str(), &got)) << f;
    EXPECT_EQ(ValueOf(got), t) << f;
    t += 20000000ull * 3600;
  }
}

}  // namespace
