// Paths in code page 936 whose double-byte characters end in 0x5C, the byte of "\".
#include <gtest/gtest.h>

#include "fsutil/folder_tree.h"
#include "tests/support/test_support.h"

using testing_support::FileExists;
using testing_support::FolderExists;
using testing_support::ScratchFolder;

namespace {

const std::string kTable = "\xB1\x5C";  // GBK for the character "table"
const std::string kChild = "\xD7\xD3";  // GBK for "child"

TEST(GbkPaths, TrailByteBackslashIsNoSeparator) {
  ScratchFolder s;
  // Created without and with a final "\": the trail byte must survive both.
  EXPECT_TRUE(CreateFolderTree((s / kTable).c_str()));
  EXPECT_TRUE(FolderExists(s / kTable));
  EXPECT_TRUE(CreateFolderTree((s / (kTable + "\\" + kChild + kTable + "\\")).c_str()));
  EXPECT_TRUE(FolderExists(s / (kTable + "\\" + kChild + kTable)));
  testing_support::WriteFileBytes(s / (kTable + "\\" + kChild + kTable + "\\" + kTable + ".txt"),
                                  "gbk");

  EXPECT_TRUE(CopyFolder((s / kTable).c_str(), (s / ("copy\\" + kTable)).c_str(), nullptr, 1));
  EXPECT_EQ(testing_support::ReadFileBytes(
                s / ("copy\\" + kTable + "\\" + kChild + kTable + "\\" + kTable + ".txt")),
            "gbk");
  EXPECT_EQ(GetFolderSize((s / kTable).c_str(), 1, nullptr, nullptr, 0), 3);

  EXPECT_TRUE(DeleteFolder((s / kTable).c_str(), nullptr, 1));
  EXPECT_TRUE(DeleteFolder((s / ("copy\\" + kTable + "\\")).c_str(), nullptr, 1));
  EXPECT_FALSE(FolderExists(s / kTable));
  EXPECT_FALSE(FolderExists(s / ("copy\\" + kTable)));
  EXPECT_TRUE(FolderExists(s / "copy"));
}

// A "\" after the character is no "\\" (no UNC prefix), and a trail byte "\" no level:
// every level is created, tested from the top, in one call.
TEST(GbkPaths, FreshTreesThroughTrailByteBackslashes) {
  ScratchFolder s;
  const std::string deep = s / (kTable + "\\" + kChild + kTable + "\\" + kTable);
  EXPECT_TRUE(CreateFolderTree((deep + "\\").c_str()));
  EXPECT_TRUE(FolderExists(deep));
  testing_support::WriteFileBytes(deep + "\\f.txt", "gbk");
  const std::string target = s / ("out\\" + kTable + "\\" + kTable);
  EXPECT_TRUE(CopyFolder((s / kTable).c_str(), target.c_str(), nullptr, 1));
  EXPECT_EQ(
      testing_support::ReadFileBytes(target + "\\" + kChild + kTable + "\\" + kTable + "\\f.txt"),
      "gbk");
  EXPECT_TRUE(FolderExists(s / ("out\\" + kTable)));
}

}  // namespace
