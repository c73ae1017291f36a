#include "app/run_leftovers.h"

#include <gtest/gtest.h>

#include "tests/support/test_support.h"

using namespace testing_support;

namespace {

TEST(RunLeftovers, FilesGoReadOnlyOrNotFoldersAtAFilePlaceStay) {
  ScratchFolder scratch("leftover");
  const std::string archive = scratch / "Main.zip";
  WriteFileBytes(archive, "stale");
  SetReadOnly(archive, true);
  RemoveLeftoverFile(archive.c_str());
  EXPECT_FALSE(FileExists(archive));

  WriteFileBytes(archive + "\\inside.txt", "a folder where the archive goes");
  RemoveLeftoverFile(archive.c_str());
  EXPECT_EQ(ReadFileBytes(archive + "\\inside.txt"), "a folder where the archive goes");
  RemoveLeftoverFile((scratch / "missing.zip").c_str());  // quiet
}

TEST(RunLeftovers, TheStagingFolderGoesWithItsReadOnlyContent) {
  ScratchFolder scratch("leftover2");
  const std::string staging = scratch / "Main";
  WriteFileBytes(staging + "\\bin\\a.dll", "a");
  SetReadOnly(staging + "\\bin\\a.dll", true);
  RemoveLeftoverFolder(staging.c_str());
  EXPECT_FALSE(FolderExists(staging));

  WriteFileBytes(staging, "a file named like the staging folder");
  RemoveLeftoverFolder(staging.c_str());
  EXPECT_TRUE(FileExists(staging));
}

TEST(RunLeftovers, AnOutputFileStaysForTheCopy) {
  ScratchFolder scratch("leftover3");
  const std::string output = scratch / "Tarvolin-Setup.exe";
  WriteFileBytes(output, "previous setup program");
  EXPECT_TRUE(ClearOutputPlace(output.c_str()));
  EXPECT_EQ(ReadFileBytes(output), "previous setup program");
}

}  // namespace
