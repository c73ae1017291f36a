#include <gtest/gtest.h>

#include "fsutil/folder_tree.h"
#include "fsutil/folder_walk_test_tree.h"

using fsutil_test::ExistingPaths;
using testing_support::FileExists;
using testing_support::FolderExists;
using testing_support::ScratchFolder;
using testing_support::WriteFileBytes;

namespace {

const char kDotted[] = ".hidden,.dot,.dot\\x.txt";

TEST(EmptyFolder, PatternsAndRecursion) {
  struct Case {
    int recurse;
    const char* pattern;
    const char* left;
  };
  const Case cases[] = {
      {1, nullptr, kDotted},
      // Without recursion only the top folder's files go.
      {0, nullptr, ".hidden,.dot,.dot\\x.txt,sub,sub\\c.txt,sub\\d.bin,sub\\empty,more.txt,more.txt\\y.txt,more.txt\\z.bin"},
      // Matching files everywhere below; no folder is removed.
      {1, "*.txt", "b.bin,.hidden,.dot,.dot\\x.txt,sub,sub\\d.bin,sub\\empty,more.txt,more.txt\\z.bin"},
      {0, "*.txt", "b.bin,.hidden,.dot,.dot\\x.txt,sub,sub\\c.txt,sub\\d.bin,sub\\empty,more.txt,more.txt\\y.txt,more.txt\\z.bin"},
  };
  int n = 0;
  for (const Case& c : cases) {
    ScratchFolder s;
    std::string root = s / ("t" + std::to_string(n++));
    fsutil_test::MakeWalkTree(root);
    EXPECT_TRUE(EmptyFolder(root.c_str(), c.recurse, c.pattern, nullptr, 0));
    EXPECT_EQ(ExistingPaths(root), c.left) << c.recurse << " " << (c.pattern ? c.pattern : "null");
  }
}

TEST(EmptyFolder, MissingFolderOrFileFails) {
  ScratchFolder s;
  WriteFileBytes(s / "file", "f");
  EXPECT_FALSE(EmptyFolder((s / "missing").c_str(), 1, nullptr, nullptr, 0));
  EXPECT_FALSE(EmptyFolder((s / "file").c_str(), 1, nullptr, nullptr, 0));
  EXPECT_TRUE(FileExists(s / "file"));
}

TEST(EmptyFolder, ReadOnlyFileStopsTheLevelAndSubfolderFailureDoesNot) {
  ScratchFolder s;
  // Entries come in upper-cased ordinal order: a, b, c.
  WriteFileBytes(s / "d\\a", "1");
  WriteFileBytes(s / "d\\b", "2");
  WriteFileBytes(s / "d\\c", "3");
  testing_support::SetReadOnly(s / "d\\b", true);
  EXPECT_FALSE(EmptyFolder((s / "d").c_str(), 1, nullptr, nullptr, 0));
  EXPECT_FALSE(FileExists(s / "d\\a"));
  EXPECT_TRUE(FileExists(s / "d\\b"));
  EXPECT_TRUE(FileExists(s / "d\\c"));
  // One level up the partly emptied folder stays and the walk goes on.
  WriteFileBytes(s / "p\\a\\ro", "r");
  testing_support::SetReadOnly(s / "p\\a\\ro", true);
  WriteFileBytes(s / "p\\z", "z");
  EXPECT_TRUE(EmptyFolder((s / "p").c_str(), 1, nullptr, nullptr, 0));
  EXPECT_TRUE(FileExists(s / "p\\a\\ro"));
  EXPECT_FALSE(FileExists(s / "p\\z"));
}

TEST(EmptyFolder, SignalledCancelEventDeletesNothing) {
  ScratchFolder s;
  fsutil_test::MakeWalkTree(s / "t");
  const std::string before = ExistingPaths(s / "t");
  for (BOOL manual : {TRUE, FALSE}) {
    fsutil_test::SignalledEvent forEmpty(manual), forDelete(manual);
    EXPECT_FALSE(EmptyFolder((s / "t").c_str(), 1, nullptr, forEmpty.get(), 1));
    EXPECT_FALSE(DeleteFolder((s / "t").c_str(), forDelete.get(), 1));
    EXPECT_EQ(ExistingPaths(s / "t"), before);
  }
}

TEST(DeleteFolder, RemovesTreesAndLeavesWhatIsNotAFolder) {
  ScratchFolder s;
  fsutil_test::MakeWalkTree(s / "t");
  // A name beginning with "." is never deleted, so its folder cannot go.
  EXPECT_FALSE(DeleteFolder((s / "t").c_str(), nullptr, 1));
  EXPECT_EQ(ExistingPaths(s / "t"), kDotted);
  testing_support::RemoveTree(s / "t\\.hidden");
  testing_support::RemoveTree(s / "t\\.dot");
  EXPECT_TRUE(DeleteFolder((s / "t").c_str(), nullptr, 1));
  EXPECT_FALSE(FolderExists(s / "t"));
  EXPECT_TRUE(DeleteFolder((s / "missing").c_str(), nullptr, 1));
  WriteFileBytes(s / "file", "f");
  EXPECT_TRUE(DeleteFolder((s / "file").c_str(), nullptr, 1));
  EXPECT_TRUE(FileExists(s / "file"));
  // The top folder's own read-only attribute is cleared.
  testing_support::MakeFolders(s / "ro");
  testing_support::SetReadOnly(s / "ro", true);
  EXPECT_TRUE(DeleteFolder((s / "ro\\").c_str(), nullptr, 0));
  EXPECT_FALSE(FolderExists(s / "ro"));
}

TEST(DeleteFolder, ReadOnlyFileInTheTreeFails) {
  ScratchFolder s;
  WriteFileBytes(s / "t\\a", "1");
  WriteFileBytes(s / "t\\sub\\b", "2");
  WriteFileBytes(s / "t\\sub\\c", "3");
  WriteFileBytes(s / "t\\z", "4");
  testing_support::SetReadOnly(s / "t\\sub\\c", true);
  EXPECT_FALSE(DeleteFolder((s / "t").c_str(), nullptr, 1));
  EXPECT_FALSE(FileExists(s / "t\\a"));
  EXPECT_FALSE(FileExists(s / "t\\sub\\b"));
  EXPECT_TRUE(FileExists(s / "t\\sub\\c"));
  EXPECT_FALSE(FileExists(s / "t\\z"));
  EXPECT_TRUE(FolderExists(s / "t"));
}

// The process's current folder is never removed (Windows holds it open): the walk empties
// it, cannot remove it nor the folders above it, and every relative path still works.
TEST(DeleteFolder, TreeHoldingTheCurrentFolderStays) {
  ScratchFolder s;
  WriteFileBytes(s / "t\\a", "1");
  WriteFileBytes(s / "t\\here\\b", "2");
  const std::string before = testing_support::WorkingFolder();
  ASSERT_TRUE(SetCurrentDirectoryA((s / "t\\here").c_str()));
  const std::string top = before + "\\" + (s / "t");
  EXPECT_FALSE(DeleteFolder(top.c_str(), nullptr, 1));
  EXPECT_FALSE(FileExists("b"));
  EXPECT_NE(GetFileAttributesA("."), INVALID_FILE_ATTRIBUTES);
  WriteFileBytes("new.txt", "n");
  EXPECT_TRUE(FileExists("new.txt"));
  ASSERT_TRUE(SetCurrentDirectoryA(before.c_str()));
  EXPECT_TRUE(FolderExists(s / "t\\here"));
  EXPECT_TRUE(DeleteFolder((s / "t").c_str(), nullptr, 1));
}

}  // namespace
