// Paths of more than 259 bytes that are shorter in UTF-16 units (double-byte names): the
// Windows file services would take them, the system's MAX_PATH buffers cannot. Both builds
// refuse them at the step that meets them, with ERROR_FILENAME_EXCED_RANGE.
#include <gtest/gtest.h>

#include <string>

#include "fsutil/folder_tree.h"
#include "tests/support/test_support.h"

using testing_support::ScratchFolder;
using testing_support::WriteFileBytes;

namespace {

// n characters U+4F60 ("\xC4\xE3" in code page 936).
std::string Wide(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += "\xC4\xE3";
  return s;
}

// s\src\D1\D2\F.txt, 268 bytes or so with the scratch folder's name, about 148 units; each
// folder's search ("...\D2\*.*") still fits. The file is made, and removed at the end,
// from inside D2 by its name.
struct LongTree {
  explicit LongTree(const ScratchFolder& s)
      : src(s / "src"), deep(src + "\\" + Wide(60) + "\\" + Wide(50)), name(Wide(10) + ".txt") {
    testing_support::MakeFolders(deep);
    InDeep([this] { WriteFileBytes(name, "abc"); });
    EXPECT_GE((deep + "\\" + name).size(), static_cast<size_t>(MAX_PATH));
    EXPECT_LT((deep + "\\*.*").size(), static_cast<size_t>(MAX_PATH));
  }
  ~LongTree() {
    InDeep([this] { DeleteFileA(name.c_str()); });
  }
  template <class Step>
  void InDeep(Step step) {
    const std::string before = testing_support::WorkingFolder();
    EXPECT_TRUE(SetCurrentDirectoryA(deep.c_str()));
    step();
    EXPECT_TRUE(SetCurrentDirectoryA(before.c_str()));
  }
  std::string src, deep, name;
};

TEST(LongPaths, WalksRefuseEntriesTheSystemCannotHold) {
  ScratchFolder s;
  LongTree tree(s);
  SetLastError(0);
  EXPECT_FALSE(CopyFolder(tree.src.c_str(), (s / "dst").c_str(), nullptr, 1));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE));
  SetLastError(0);
  EXPECT_FALSE(EmptyFolder(tree.deep.c_str(), 1, nullptr, nullptr, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE));
  EXPECT_FALSE(DeleteFolder(tree.src.c_str(), nullptr, 0));
  // Measuring needs no path for a file: it is counted in both builds.
  EXPECT_EQ(GetFolderSize(tree.src.c_str(), 1, nullptr, nullptr, 0), 3);
}

TEST(LongPaths, CreateFolderTreeStopsAtTheLevelTooLong) {
  ScratchFolder s;
  const std::string top = s / Wide(60);
  const std::string path = top + "\\" + Wide(50) + "\\" + Wide(30);
  ASSERT_GE(path.size(), static_cast<size_t>(MAX_PATH));
  SetLastError(0);
  EXPECT_FALSE(CreateFolderTree(path.c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE));
  EXPECT_TRUE(testing_support::FolderExists(top + "\\" + Wide(50)));  // the levels that fit
}

}  // namespace
