#include <gtest/gtest.h>

#include "fsutil/folder_tree.h"
#include "fsutil/folder_walk_test_tree.h"

using fsutil_test::ExistingPaths;
using testing_support::FileExists;
using testing_support::FolderExists;
using testing_support::ReadFileBytes;
using testing_support::ScratchFolder;

namespace {

const char kAll[] =
    "a.txt,b.bin,sub,sub\\c.txt,sub\\d.bin,sub\\empty,more.txt,more.txt\\y.txt,more.txt\\z.bin";

TEST(CopyFolder, MissingSourceStillCreatesTheTarget) {
  ScratchFolder s;
  EXPECT_FALSE(CopyFolder((s / "nothing").c_str(), (s / "t\\u").c_str(), nullptr, 1));
  EXPECT_TRUE(FolderExists(s / "t\\u"));
  testing_support::MakeFolders(s / "empty");
  EXPECT_TRUE(CopyFolder((s / "empty").c_str(), (s / "t2").c_str(), nullptr, 1));
  EXPECT_TRUE(FolderExists(s / "t2"));
  // A file as source is only required to exist; its search finds nothing.
  testing_support::WriteFileBytes(s / "file", "f");
  EXPECT_TRUE(CopyFolder((s / "file").c_str(), (s / "t3").c_str(), nullptr, 1));
}

TEST(CopyFolder, ReplacesExistingFiles) {
  // (CopyFileA's refusal of a read-only target is the platform's: Wine run as root
  // replaces such a file, so it is not asserted here.)
  ScratchFolder s;
  testing_support::WriteFileBytes(s / "src\\f", "new");
  testing_support::WriteFileBytes(s / "dst\\f", "old content");
  EXPECT_TRUE(CopyFolder((s / "src").c_str(), (s / "dst").c_str(), nullptr, 1));
  EXPECT_EQ(ReadFileBytes(s / "dst\\f"), "new");
}

TEST(CopyFolder, TargetInsideTheSourceIsRefused) {
  ScratchFolder s;
  testing_support::WriteFileBytes(s / "src\\f", "f");
  for (const char* target : {"src\\inner", "SRC\\x\\y", "src", "src\\..\\src\\z"}) {
    EXPECT_FALSE(CopyFolder((s / "src").c_str(), (s / target).c_str(), nullptr, 1)) << target;
  }
  EXPECT_EQ(testing_support::ReadFileBytes(s / "src\\f"), "f");
  EXPECT_FALSE(FolderExists(s / "src\\inner"));
  // A sibling whose name merely begins like the source is no such case.
  EXPECT_TRUE(CopyFolder((s / "src").c_str(), (s / "src2").c_str(), nullptr, 1));
  EXPECT_TRUE(FileExists(s / "src2\\f"));
}

TEST(CopyFolder, FolderGivenWithFinalBackslash) {
  ScratchFolder s;
  fsutil_test::MakeWalkTree(s / "src");
  EXPECT_TRUE(CopyFolder((s / "src\\").c_str(), (s / "dst\\").c_str(), nullptr, 0));
  EXPECT_EQ(ExistingPaths(s / "dst"), kAll);
}

TEST(CopyFolderTree, SignalledCancelEventCopiesNothing) {
  ScratchFolder s;
  fsutil_test::MakeWalkTree(s / "src");
  for (BOOL manual : {TRUE, FALSE}) {
    const ScopedObjectHandle cancel = fsutil_test::SignalledEvent(manual);
    std::string target = s / (manual ? "manual" : "auto");
    EXPECT_FALSE(CopyFolderTree((s / "src").c_str(), target.c_str(), 1, nullptr, cancel.get(), 1));
    EXPECT_TRUE(FolderExists(target));
    EXPECT_EQ(ExistingPaths(target), "");
  }
  // An event that is not signalled lets the walk run.
  const ScopedObjectHandle quiet = fsutil_test::MakeEvent(TRUE, FALSE);
  EXPECT_TRUE(CopyFolder((s / "src").c_str(), (s / "quiet").c_str(), quiet.get(), 1));
  EXPECT_EQ(ExistingPaths(s / "quiet"), kAll);
}

TEST(MoveFolderTree, CopiesThenEmptiesTheSourceButKeepsIt) {
  ScratchFolder s;
  fsutil_test::MakeWalkTree(s / "src");
  EXPECT_TRUE(MoveFolder((s / "src").c_str(), (s / "dst").c_str(), nullptr, 0));
  EXPECT_EQ(ExistingPaths(s / "dst"), kAll);
  // What begins with "." is neither moved nor deleted.
  EXPECT_EQ(ExistingPaths(s / "src"), ".hidden,.dot,.dot\\x.txt");
  const ScopedObjectHandle cancel = fsutil_test::SignalledEvent();
  fsutil_test::MakeWalkTree(s / "src2");
  EXPECT_FALSE(MoveFolder((s / "src2").c_str(), (s / "dst2").c_str(), cancel.get(), 0));
  EXPECT_TRUE(FileExists(s / "src2\\a.txt"));
  EXPECT_TRUE(MoveFolderTree((s / "src2").c_str(), (s / "dst3").c_str(), 1, "*.txt", nullptr, 0));
  EXPECT_EQ(ExistingPaths(s / "src2"),
            "b.bin,.hidden,.dot,.dot\\x.txt,sub,sub\\d.bin,sub\\empty,more.txt,more.txt\\z.bin");
}

}  // namespace
