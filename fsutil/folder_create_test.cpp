#include <gtest/gtest.h>

#include "fsutil/folder_tree.h"
#include "tests/support/test_support.h"

using testing_support::FolderExists;
using testing_support::ScratchFolder;

namespace {

TEST(CreateFolderTree, CreatesEachMissingLevelWithOrWithoutFinalBackslash) {
  ScratchFolder s;
  EXPECT_TRUE(CreateFolderTree((s / "a\\b\\c").c_str()));
  EXPECT_TRUE(FolderExists(s / "a\\b\\c"));
  EXPECT_TRUE(CreateFolderTree((s / "d\\e\\").c_str()));
  EXPECT_TRUE(FolderExists(s / "d\\e"));
  // Existing levels count as present; ".." levels are resolved by the file system.
  EXPECT_TRUE(CreateFolderTree((s / "a\\b\\..\\..\\f\\g").c_str()));
  EXPECT_TRUE(FolderExists(s / "f\\g"));
  EXPECT_TRUE(CreateFolderTree((s / "a\\b\\c").c_str()));
}

TEST(CreateFolderTree, DriveRootAndRootRelativeStarts) {
  ScratchFolder s;
  const std::string full = s.full();  // "X:\..."
  ASSERT_EQ(full.substr(1, 2), ":\\");
  EXPECT_TRUE(CreateFolderTree((full + "\\abs\\x").c_str()));
  EXPECT_TRUE(FolderExists(s / "abs\\x"));
  // "\..." on the current drive: its first prefix is "\" and the first name.
  EXPECT_TRUE(CreateFolderTree((full.substr(2) + "\\rooted\\y\\").c_str()));
  EXPECT_TRUE(FolderExists(s / "rooted\\y"));
  // A bare drive root tests "X:" alone, the current folder of that drive.
  EXPECT_TRUE(CreateFolderTree(full.substr(0, 3).c_str()));
  EXPECT_TRUE(CreateFolderTree(full.substr(0, 2).c_str()));
}

TEST(CreateFolderTree, FailuresLeaveTheErrorOfTheFailedCreation) {
  ScratchFolder s;
  testing_support::WriteFileBytes(s / "file", "x");
  struct Case {
    std::string path;
    DWORD error;
  };
  const Case cases[] = {
      // A file in the way counts as present; the level below it cannot be made.
      {s / "file\\below", ERROR_PATH_NOT_FOUND},
      // Up to a "\\" nothing is tested or created, so a missing folder before it stays missing.
      {s / "missing\\\\below", ERROR_PATH_NOT_FOUND},
      {"", ERROR_PATH_NOT_FOUND},
  };
  for (const Case& c : cases) {
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(CreateFolderTree(c.path.c_str())) << c.path;
    EXPECT_EQ(GetLastError(), c.error) << c.path;
  }
  EXPECT_FALSE(FolderExists(s / "missing"));
  // The file itself is "present".
  EXPECT_TRUE(CreateFolderTree((s / "file").c_str()));
  // "\\" keeps its start: an existing folder before it is used as it is.
  EXPECT_TRUE(CreateFolderTree((s / "\\doubled").c_str()));
  EXPECT_TRUE(FolderExists(s / "doubled"));
}

// Each level is looked at as the path spells it, also where the whole path would resolve
// without it: a name before ".." (or a level that folds to it) is created.
TEST(CreateFolderTree, LevelsBeforeDotsAreCreatedEvenWhereTheWholePathExists) {
  ScratchFolder s;
  ASSERT_TRUE(CreateFolderTree((s / "present").c_str()));
  ASSERT_TRUE(FolderExists(s / "present"));
  EXPECT_TRUE(CreateFolderTree((s / "missing\\..\\present").c_str()));
  EXPECT_TRUE(FolderExists(s / "missing"));
  // Windows folds a name of three dots to "..": the level before it is created all the same
  // (what becomes of the levels after it is the platform's own affair).
  CreateFolderTree((s / "dots\\...\\present").c_str());
  EXPECT_TRUE(FolderExists(s / "dots"));
  EXPECT_TRUE(CreateFolderTree((s / "present\\.\\inner").c_str()));
  EXPECT_TRUE(FolderExists(s / "present\\inner"));
  // An existing whole path changes nothing; a new last level below it is made alone.
  EXPECT_TRUE(CreateFolderTree((s / "present\\inner").c_str()));
  EXPECT_TRUE(CreateFolderTree((s / "present\\inner\\last\\").c_str()));
  EXPECT_TRUE(FolderExists(s / "present\\inner\\last"));
}

TEST(CreateFolderTree, UncStartIsNeverCreated) {
  SetLastError(ERROR_SUCCESS);
  EXPECT_FALSE(CreateFolderTree("\\\\nosuchserver-dovrane\\share\\x"));
  EXPECT_NE(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
}

}  // namespace
