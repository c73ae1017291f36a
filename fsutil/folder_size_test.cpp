#include <gtest/gtest.h>

#include "fsutil/folder_tree.h"
#include "fsutil/folder_walk_test_tree.h"

using testing_support::ScratchFolder;

namespace {

TEST(GetFolderSize, SumsWhatTheWalkReaches) {
  ScratchFolder s;
  fsutil_test::MakeWalkTree(s / "t");
  struct Case {
    int recurse;
    const char* pattern;
    double size;
  };
  const Case cases[] = {
      {1, nullptr, 3 + 5 + 13 + 17 + 19 + 23},
      {0, nullptr, 3 + 5},
      // Only subfolders whose names match are entered, and counted by the pattern.
      {1, "*.txt", 3 + 19},
      {0, "*.bin", 5},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GetFolderSize((s / "t").c_str(), c.recurse, c.pattern, nullptr, 1), c.size)
        << c.recurse << " " << (c.pattern ? c.pattern : "null");
  }
  testing_support::WriteFileBytes(s / "file", "f");
  EXPECT_EQ(GetFolderSize((s / "missing").c_str(), 1, nullptr, nullptr, 0), 0);
  EXPECT_EQ(GetFolderSize((s / "file").c_str(), 1, nullptr, nullptr, 0), 0);
}

TEST(GetFolderSize, FilesOfFourGiBAndMoreCountWhole) {
  ScratchFolder s;
  testing_support::MakeSparseFile(s / "t\\four", 4294967296ull);
  testing_support::MakeSparseFile(s / "t\\sub\\almost", 4294967295ull);
  testing_support::MakeSparseFile(s / "t\\sub\\five", 5368709121ull);
  EXPECT_EQ(GetFolderSize((s / "t").c_str(), 1, nullptr, nullptr, 0),
            4294967296.0 + 4294967295.0 + 5368709121.0);
}

TEST(GetFolderSize, SignalledCancelEventGivesMinusOne) {
  ScratchFolder s;
  fsutil_test::MakeWalkTree(s / "t");
  for (BOOL manual : {TRUE, FALSE}) {
    const ScopedObjectHandle cancel = fsutil_test::SignalledEvent(manual);
    EXPECT_EQ(GetFolderSize((s / "t").c_str(), 1, nullptr, cancel.get(), 0), -1);
  }
}

}  // namespace
