// The native side of the resource update: the bytes it is made from are files held open, and
// a file cut short by someone else before the commit must fail it with the target unchanged.
#include "platform/services/resource_update.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "platform/layer_tests/posix_test_path.h"
#include "platform/services/update_test_util.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::ReadFileBytes;
using testing_support::ScratchFolder;
using testing_support::WriteFileBytes;
using update_test::FilesIn;
using update_test::Fixture;

const DWORD kFileChanged = 1006;  // ERROR_FILE_INVALID

TEST(ResourceUpdatePosix, ADataFileCutShortBeforeTheCommitFailsIt) {
  ScratchFolder scratch("resupd");
  const std::string stub = Fixture("stub_reloc.exe");
  WriteFileBytes(scratch / "stub.exe", stub);
  WriteFileBytes(scratch / "Main.zip", std::string(600000, 'z'));
  SourceFile data;
  ASSERT_TRUE(data.Open((scratch / "Main.zip").c_str(), false));
  ResourceUpdate update;
  ASSERT_TRUE(update.Open((scratch / "stub.exe").c_str()));
  ASSERT_TRUE(update.Borrow("ZIPRES", MAKEINTRESOURCE(109), 2052, data));
  ASSERT_EQ(truncate(NativeTestPath(scratch / "Main.zip").c_str(), 1000), 0);
  SetLastError(0);
  EXPECT_FALSE(update.Commit());
  EXPECT_EQ(GetLastError(), kFileChanged);
  EXPECT_TRUE(ReadFileBytes(scratch / "stub.exe") == stub);
  EXPECT_EQ(FilesIn(scratch.path()), 2u);
}

TEST(ResourceUpdatePosix, ATargetCutShortAfterBeginIsNotReplaced) {
  ScratchFolder scratch("resupd");
  const std::string path = scratch / "stub.exe";
  ResourceUpdate update;
  ASSERT_TRUE(update_test::OpenUpdateOfFixture(update, path, "stub_overlay.exe", false));
  char data[] = "data";
  ASSERT_TRUE(update.Set("ZIPRES", MAKEINTRESOURCE(109), 2052, data, 4));
  ASSERT_EQ(truncate(NativeTestPath(path).c_str(), 4096), 0);
  const std::string cut = ReadFileBytes(path);
  SetLastError(0);
  EXPECT_FALSE(update.Commit());
  EXPECT_EQ(GetLastError(), kFileChanged);
  EXPECT_TRUE(ReadFileBytes(path) == cut);
  EXPECT_EQ(FilesIn(scratch.path()), 1u);
}

}  // namespace
