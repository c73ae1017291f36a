// CRT file status and times, drives and volumes.
#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <string>

#include "platform/layer_tests/layer_test_util.h"
#include "tests/support/test_support.h"

using testing_support::ScratchFolder;

namespace {

std::string CurrentRoot() { return testing_support::WorkingFolder().substr(0, 3); }

TEST(LayerCrtFiles, StatAndUtime) {
  ScratchFolder scratch("stat");
  testing_support::WriteFileBytes(scratch / "f.txt", "12345");
  struct _stat64i32 st;
  ASSERT_EQ(_stat64i32((scratch / "f.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 5);
  EXPECT_EQ(st.st_mode & _S_IFMT, _S_IFREG);
  EXPECT_NE(st.st_mode & _S_IWRITE, 0);
  ASSERT_EQ(_stat64i32(scratch.path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & _S_IFMT, _S_IFDIR);
  errno = 0;
  EXPECT_EQ(_stat64i32((scratch / "none").c_str(), &st), -1);
  EXPECT_EQ(errno, ENOENT);

  struct _utimbuf day = {86400, 86400};
  ASSERT_EQ(_utime((scratch / "f.txt").c_str(), &day), 0);
  ASSERT_EQ(_stat64i32((scratch / "f.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, 86400);
  ASSERT_EQ(_utime((scratch / "f.txt").c_str(), nullptr), 0);  // now
  ASSERT_EQ(_stat64i32((scratch / "f.txt").c_str(), &st), 0);
  EXPECT_GT(st.st_mtime, 1600000000);
  EXPECT_EQ(_utime((scratch / "none").c_str(), nullptr), -1);
}

TEST(LayerDrives, CurrentDriveOnly) {
  const int current = toupper(static_cast<unsigned char>(CurrentRoot()[0])) - 'A' + 1;
  EXPECT_EQ(_getdrive(), current);
  EXPECT_EQ(_chdrive(current), 0);
  EXPECT_EQ(_getdrive(), current);
  EXPECT_EQ(_chdrive(17), -1);  // Q: exists in neither build
  EXPECT_EQ(_getdrive(), current);
  UINT kind = GetDriveTypeA(CurrentRoot().c_str());
  EXPECT_TRUE(kind == DRIVE_FIXED || kind == DRIVE_REMOTE) << kind;
  EXPECT_EQ(GetDriveTypeA("Q:\\"), static_cast<UINT>(DRIVE_NO_ROOT_DIR));
}

TEST(LayerDrives, VolumeAndSpace) {
  const std::string root = CurrentRoot();
  char label[20] = "x";
  DWORD serial = 0;
  ASSERT_TRUE(GetVolumeInformationA(root.c_str(), label, sizeof label, &serial, nullptr, nullptr,
                                    nullptr, 0))
      << GetLastError();
  EXPECT_LT(strlen(label), sizeof label);
  EXPECT_FALSE(
      GetVolumeInformationA("Q:\\", label, sizeof label, &serial, nullptr, nullptr, nullptr, 0));
  DWORD sectors = 0, bytes = 0, freeClusters = 0, totalClusters = 0;
  ASSERT_TRUE(GetDiskFreeSpaceA(root.c_str(), &sectors, &bytes, &freeClusters, &totalClusters));
  EXPECT_GT(sectors, 0u);
  EXPECT_GT(bytes, 0u);
  EXPECT_GT(totalClusters, 0u);
  EXPECT_LE(freeClusters, totalClusters);
  EXPECT_FALSE(GetDiskFreeSpaceA("Q:\\", &sectors, &bytes, &freeClusters, &totalClusters));
}

}  // namespace
