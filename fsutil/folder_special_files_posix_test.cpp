// Native only (Windows has no such entries under ordinary names): a pipe in a tree fails
// the copy at once instead of holding it, counts no bytes, and is deleted like a file.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "fsutil/folder_tree.h"
#include "platform/layer_tests/posix_test_path.h"
#include "tests/support/test_support.h"

using testing_support::ScratchFolder;

namespace {

TEST(FolderSpecialFiles, PipeFailsTheCopyAtOnce) {
  alarm(60);  // a copy that waits on the pipe kills the test instead of hanging the suite
  ScratchFolder s;
  testing_support::WriteFileBytes(s / "tree\\a.txt", "abc");
  ASSERT_EQ(mkfifo(NativeTestPath(s / "tree\\pipe").c_str(), 0666), 0);
  SetLastError(0);
  EXPECT_FALSE(CopyFolder((s / "tree").c_str(), (s / "copy").c_str(), nullptr, 1));
  EXPECT_EQ(GetLastError(), 5ul);
  EXPECT_FALSE(testing_support::FileExists(s / "copy\\pipe"));
  EXPECT_EQ(GetFolderSize((s / "tree").c_str(), 1, nullptr, nullptr, 0), 3);
  EXPECT_TRUE(DeleteFolder((s / "tree").c_str(), nullptr, 1));
  EXPECT_FALSE(testing_support::FolderExists(s / "tree"));
  alarm(0);
}

}  // namespace
