#include "app/clear_read_only.h"

#include <gtest/gtest.h>

#include "tests/support/test_support.h"

using namespace testing_support;

namespace {

bool IsReadOnly(const std::string& path) {
  DWORD a = GetFileAttributesA(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_READONLY);
}

TEST(ClearReadOnlyTree, ClearsEveryLevelSoTheTreeCanBeRemoved) {
  ScratchFolder scratch("ro");
  const std::string root = scratch / "Main";
  const char* files[] = {"a.txt", "bin\\b.dll", "bin\\deep\\c.dat", ".hidden"};
  for (const char* f : files) {
    WriteFileBytes(root + "\\" + f, f);
    SetReadOnly(root + "\\" + f, true);
  }
  WriteFileBytes(root + "\\writable.txt", "w");
  for (const char* f : files) ASSERT_TRUE(IsReadOnly(root + "\\" + f)) << f;

  EXPECT_TRUE(ClearReadOnlyTree(root.c_str()));
  for (const char* f : files) EXPECT_FALSE(IsReadOnly(root + "\\" + f)) << f;
  EXPECT_FALSE(ClearReadOnlyTree(root.c_str()));  // nothing left to clear
  EXPECT_FALSE(IsReadOnly(root + "\\writable.txt"));
  EXPECT_EQ(ReadFileBytes(root + "\\bin\\deep\\c.dat"), "bin\\deep\\c.dat");
  EXPECT_TRUE(DeleteFileA((root + "\\bin\\deep\\c.dat").c_str()));
}

TEST(ClearReadOnlyTree, IsQuietForMissingFoldersAndFiles) {
  ScratchFolder scratch("ro2");
  WriteFileBytes(scratch / "file.txt", "x");
  SetReadOnly(scratch / "file.txt", true);
  EXPECT_FALSE(ClearReadOnlyTree((scratch / "missing").c_str()));
  EXPECT_FALSE(ClearReadOnlyTree((scratch / "file.txt").c_str()));  // not a folder: left alone
  EXPECT_TRUE(IsReadOnly(scratch / "file.txt"));
}

TEST(DeleteFolderClearingReadOnly, RemovesTreesWithAndWithoutReadOnlyEntries) {
  ScratchFolder scratch("rm");
  const std::string plain = scratch / "plain", locked = scratch / "locked";
  for (const char* f : {"a.txt", "bin\\b.dll", "bin\\deep\\c.dat"}) {
    WriteFileBytes(plain + "\\" + f, f);
    WriteFileBytes(locked + "\\" + f, f);
  }
  // Read-only files at two levels and a read-only folder between them.
  SetReadOnly(locked + "\\a.txt", true);
  SetReadOnly(locked + "\\bin\\deep\\c.dat", true);
  SetReadOnly(locked + "\\bin\\deep", true);
  SetReadOnly(locked, true);
  DeleteFolderClearingReadOnly(plain.c_str());
  DeleteFolderClearingReadOnly(locked.c_str());
  EXPECT_EQ(GetFileAttributesA(plain.c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetFileAttributesA(locked.c_str()), INVALID_FILE_ATTRIBUTES);
  // Missing folders and files are left as they are.
  DeleteFolderClearingReadOnly((scratch / "missing").c_str());
  WriteFileBytes(scratch / "file.txt", "x");
  SetReadOnly(scratch / "file.txt", true);
  DeleteFolderClearingReadOnly((scratch / "file.txt").c_str());
  EXPECT_TRUE(IsReadOnly(scratch / "file.txt"));
}

}  // namespace
