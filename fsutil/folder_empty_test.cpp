#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fsutil/folder_tree.h"
#include "fsutil/folder_walk_test_tree.h"

using fsutil_test::ExistingPaths;
using testing_support::FileExists;
using testing_support::FolderExists;
using testing_support::ScratchFolder;
using testing_support::WriteFileBytes;

namespace {

const char kDotted[] = ".hidden,.dot,.dot\\x.txt";

TEST(EmptyFolder, MissingFolderOrFileFails) {
  ScratchFolder s;
  WriteFileBytes(s / "file", "f");
  EXPECT_FALSE(EmptyFolder((s / "missing").c_str(), 1, nullptr, nullptr, 0));
  EXPECT_FALSE(EmptyFolder((s / "file").c_str(), 1, nullptr, nullptr, 0));
  EXPECT_TRUE(FileExists(s / "file"));
}

// A read-only file is not deleted, and stops the walk of its level: what comes before it in
// search order (upper-cased ordinal) is gone, what comes after it stays. One level up, the
// partly emptied folder stays and the walk goes on.
TEST(EmptyFolder, ReadOnlyFileStopsItsLevelAndOnlyItsLevel) {
  struct Case {
    bool deleteFolder;  // else EmptyFolder with recursion
    std::vector<std::string> files;
    const char* readOnly;
    bool result;
    const char* left;
  };
  const Case cases[] = {
      {false, {"a", "b", "c"}, "b", false, "b,c"},
      {false, {"a\\ro", "z"}, "a\\ro", true, "a\\ro"},
      // The folder that keeps the file keeps the tree.
      {true, {"a", "sub\\b", "sub\\c", "z"}, "sub\\c", false, "sub\\c"},
  };
  ScratchFolder s;
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.deleteFolder ? "delete " : "empty ") + c.readOnly);
    const std::string root = s / ("t" + std::to_string(n++));
    for (const std::string& file : c.files) WriteFileBytes(root + "\\" + file, file);
    testing_support::SetReadOnly(root + "\\" + c.readOnly, true);
    EXPECT_EQ(c.deleteFolder ? DeleteFolder(root.c_str(), nullptr, 1)
                             : EmptyFolder(root.c_str(), 1, nullptr, nullptr, 0),
              c.result);
    std::string left;
    for (const std::string& file : c.files) {
      if (FileExists(root + "\\" + file)) left += (left.empty() ? "" : ",") + file;
    }
    EXPECT_EQ(left, c.left);
    EXPECT_TRUE(FolderExists(root));
  }
}

TEST(EmptyFolder, SignalledCancelEventDeletesNothing) {
  ScratchFolder s;
  fsutil_test::MakeWalkTree(s / "t");
  const std::string before = ExistingPaths(s / "t");
  for (BOOL manual : {TRUE, FALSE}) {
    const ScopedObjectHandle forEmpty = fsutil_test::SignalledEvent(manual);
    const ScopedObjectHandle forDelete = fsutil_test::SignalledEvent(manual);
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
  // A read-only top folder's content goes as on Windows: the bit guards the folder alone.
  for (DWORD attributes :
       {FILE_ATTRIBUTE_READONLY,
        FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM}) {
    WriteFileBytes(s / "rt\\inner\\f", "f");
    WriteFileBytes(s / "rt\\g", "g");
    ASSERT_TRUE(SetFileAttributesA((s / "rt").c_str(), attributes));
    EXPECT_TRUE(DeleteFolder((s / "rt").c_str(), nullptr, 0)) << attributes;
    EXPECT_FALSE(FolderExists(s / "rt")) << attributes;
  }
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
