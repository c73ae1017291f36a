// The native side of the atomic replacement: what POSIX has and Windows does not.
#include "platform/atomic_replace.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix/native_path.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::ReadFileBytes;
using testing_support::ScratchFolder;
using testing_support::WriteFileBytes;

std::string Native(const std::string& path) {
  std::string native;
  EXPECT_TRUE(posix::ToNativePath(path.c_str(), native));
  return native;
}

pe::ImagePieces Content(const std::string& text) {
  pe::ImagePieces pieces;
  pieces.AppendOwned(std::vector<uint8_t>(text.begin(), text.end()));
  pieces.AppendZeros(3);
  return pieces;
}

TEST(AtomicReplace, KeepsTheModeAndReplacesWhatALinkPointsAt) {
  ScratchFolder scratch("atomic");
  const std::string file = scratch / "stub.exe";
  WriteFileBytes(file, "old");
  ASSERT_EQ(chmod(Native(file).c_str(), 0751), 0);
  ASSERT_EQ(symlink("stub.exe", Native(scratch / "link.exe").c_str()), 0);

  ASSERT_TRUE(ReplaceFileAtomically((scratch / "link.exe").c_str(), Content("new")));
  EXPECT_EQ(ReadFileBytes(file), std::string("new\0\0\0", 6));
  struct stat st;
  ASSERT_EQ(lstat(Native(file).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0751u);
  ASSERT_EQ(lstat(Native(scratch / "link.exe").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

TEST(AtomicReplace, AMissingTargetIsAnErrorAndLeavesNothingBehind) {
  ScratchFolder scratch("atomic");
  SetLastError(0);
  EXPECT_FALSE(ReplaceFileAtomically((scratch / "missing.exe").c_str(), Content("x")));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(testing_support::FileExists(scratch / "missing.exe"));
}

}  // namespace
