// CUnzipper: round trips of CZipper's archives, and moving between entries.
#include "archive/unzipper.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/dos_file_time.h"
#include "archive/zip_test_util.h"
#include "archive/zipper.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::FileExists;
using testing_support::FolderExists;
using testing_support::MakeFolders;
using testing_support::ReadFileBytes;
using testing_support::ScratchFolder;
using testing_support::WriteFileBytes;

// Checks CUnzipper against real archives in scratch folders. The round trip writes a file tree,
// packs it with CZipper and compares what comes out of the archive with the same table that made
// the tree. The navigation tests share a fixture that writes one small archive through minizip, so
// they don't depend on CZipper; each test opens that archive itself and then moves, queries or
// extracts by position. The last tests cover an archive without entries and the free functions
// that make folders and set file times.
struct TreeFile {
  const char* name;
  std::string data;
  // UTC, built from local calendar times. The seconds are all even because a zip entry's DOS time
  // counts in steps of two, and SameTime compares exactly.
  FILETIME time;
};

TEST(UnzipperRoundTrip, RestoresTreeBytesAndTimes) {
  ScratchFolder scratch("unzip");
  // Covers a nested folder, data that barely compresses, an empty file, a folder name with a dot
  // in it and a name whose bytes are not ASCII.
  const std::vector<TreeFile> files = {
      {"top.txt", "top level text\r\n", zip_test::LocalTime(2022, 1, 2, 3, 4, 6)},
      {"a\\b\\c.txt", "hello", zip_test::LocalTime(2019, 12, 31, 23, 59, 58)},
      {"bin\\noise.bin", zip_test::NoiseBytes(600 * 1024),
       zip_test::LocalTime(2024, 2, 29, 12, 0, 0)},
      {"zero.bin", "", zip_test::LocalTime(2000, 6, 15, 8, 30, 10)},
      {"lib.old\\ro.txt", "read-only source", zip_test::LocalTime(2021, 7, 1, 0, 0, 2)},
      {"\xCA\xFD\xBE\xDD.txt", "named in GBK", zip_test::LocalTime(2023, 5, 5, 5, 5, 4)},
  };
  for (const TreeFile& f : files) {
    WriteFileBytes(scratch / ("Main\\" + std::string(f.name)), f.data);
    // Set after the bytes are written, since writing would move the time again.
    zip_test::SetWriteTime(scratch / ("Main\\" + std::string(f.name)), f.time);
  }
  // Must follow the loop: SetWriteTime opens the file for writing, which Windows refuses on a
  // read-only file.
  testing_support::SetReadOnly(scratch / "Main\\lib.old\\ro.txt", true);
  MakeFolders(scratch / "Main\\empty\\deeper");
  ASSERT_TRUE(CZipper::ZipFolderContents((scratch / "Main").c_str(), false));

  ASSERT_TRUE(CUnzipper::ExtractArchive((scratch / "Main.zip").c_str(), (scratch / "Out").c_str()));
  for (const TreeFile& f : files) {
    std::string out = scratch / ("Out\\" + std::string(f.name));
    SCOPED_TRACE(out);
    ASSERT_TRUE(FileExists(out));
    EXPECT_EQ(ReadFileBytes(out), f.data);
    FILETIME written;
    ASSERT_TRUE(zip_test::GetWriteTime(out, written));
    EXPECT_TRUE(zip_test::SameTime(written, f.time));
    // This holds for ro.txt too, so the read-only flag of the source does not reach the extracted
    // file.
    EXPECT_EQ(GetFileAttributesA(out.c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
  }
  // No file lies below this folder, so it can only come back if the archive holds an entry for the
  // folder itself.
  EXPECT_TRUE(FolderExists(scratch / "Out\\empty\\deeper"));

  // A null folder unpacks beside the archive; existing files are replaced.
  WriteFileBytes(scratch / "top.txt", "old content that is longer");
  ASSERT_TRUE(CUnzipper::ExtractArchive((scratch / "Main.zip").c_str(), nullptr));
  // The old content had 26 bytes and the new has 16, so equality also shows that no old tail is
  // left behind.
  EXPECT_EQ(ReadFileBytes(scratch / "top.txt"), "top level text\r\n");
  EXPECT_EQ(ReadFileBytes(scratch / "a\\b\\c.txt"), "hello");
}

class UnzipperNavigation : public ::testing::Test {
 protected:
  UnzipperNavigation() {
    // The order matters: tests address these entries by index, 0 for "docs\" up to 6 for
    // "a/b.zip", and expect searches to find the earlier of two matches.
    zip_test::WriteArchive(path, {{"docs\\", "", FILE_ATTRIBUTE_DIRECTORY},
                                  {"docs\\Readme.TXT", "first readme"},
                                  {"pkg\\x.ZIP", "inner archive"},
                                  {"pkg\\noext", "no extension"},
                                  {"other\\readme.txt", "second readme"},
                                  {"dir.zip\\", "", FILE_ATTRIBUTE_DIRECTORY},
                                  {"a/b.zip", "slash separated"}});
  }

  std::string Current() {
    UnzipEntryInfo info;
    return unzipper.GetEntryInfo(info) ? std::string(info.entryName) : std::string("<none>");
  }

  // Declaration order counts: path is built from scratch, and unzipper, declared last, is
  // destroyed before the folder its archive lies in.
  ScratchFolder scratch{"nav"};
  std::string path = scratch / "nav.zip";
  CUnzipper unzipper;
};

TEST_F(UnzipperNavigation, ClosedObjectAnswersNothing) {
  EXPECT_EQ(unzipper.GetEntryCount(), 0);
  EXPECT_FALSE(unzipper.CloseArchive());
  EXPECT_FALSE(unzipper.GoToFirstEntry(nullptr));
  EXPECT_FALSE(unzipper.ExtractAll((scratch / "out").c_str()));
  EXPECT_FALSE(unzipper.OpenArchive((scratch / "missing.zip").c_str()));
  EXPECT_FALSE(unzipper.OpenArchive(""));
  WriteFileBytes(scratch / "not.zip", "this is not an archive");
  EXPECT_FALSE(unzipper.OpenArchive((scratch / "not.zip").c_str()));
  // The same object opens a good archive after three failed attempts, so a failed open must leave
  // it usable.
  ASSERT_TRUE(unzipper.OpenArchive(path.c_str()));
  EXPECT_TRUE(unzipper.CloseArchive());
  // Closing twice reports false, unlike CZipper::CloseArchive, which returns true when nothing is
  // open.
  EXPECT_FALSE(unzipper.CloseArchive());
}

TEST_F(UnzipperNavigation, ByIndexAndEntryInformation) {
  ASSERT_TRUE(unzipper.OpenArchive(path.c_str()));
  ASSERT_EQ(unzipper.GetEntryCount(), 7);
  EXPECT_FALSE(unzipper.GoToEntry(-1));
  // Seven entries make 0 to 6 the valid indexes, so this is the first one past the end.
  EXPECT_FALSE(unzipper.GoToEntry(7));
  ASSERT_TRUE(unzipper.GoToEntry(1));
  EXPECT_EQ(Current(), "docs\\Readme.TXT");

  UnzipEntryInfo info;
  ASSERT_TRUE(unzipper.GetEntryInfo(6, info));
  EXPECT_STREQ(info.entryName, "a\\b.zip");  // "/" read as "\"
  EXPECT_FALSE(info.folderEntry);
  EXPECT_EQ(info.uncompressedSize, 15u);
  EXPECT_EQ(info.method, 8u);
  EXPECT_EQ(info.versionNeeded, 20u);
  ASSERT_TRUE(unzipper.GetEntryInfo(0, info));
  EXPECT_TRUE(info.folderEntry);
  // The record still holds entry 0 with method 8 here, so the empty name and zero method below can
  // only come from clearing it.
  EXPECT_FALSE(unzipper.GetEntryInfo(9, info));
  EXPECT_STREQ(info.entryName, "");  // a failed fill leaves the record zeroed
  EXPECT_EQ(info.method, 0u);
}

TEST_F(UnzipperNavigation, ByNameAndBareName) {
  ASSERT_TRUE(unzipper.OpenArchive(path.c_str()));
  ASSERT_TRUE(unzipper.GoToEntry("DOCS\\readme.txt", false));
  EXPECT_EQ(Current(), "docs\\Readme.TXT");
  // With false the whole stored path has to match, ignoring case; a bare name is not enough.
  EXPECT_FALSE(unzipper.GoToEntry("readme.txt", false));
  ASSERT_TRUE(unzipper.GoToEntry("README.txt", true));  // the first in archive order
  EXPECT_EQ(Current(), "docs\\Readme.TXT");
  // The bare name is what follows the last separator, even where the archive stored "/".
  ASSERT_TRUE(unzipper.GoToEntry("B.ZIP", true));
  EXPECT_EQ(Current(), "a\\b.zip");
  EXPECT_FALSE(unzipper.GoToEntry("missing.txt", true));
  // 300 characters is more than MAX_PATH (260); an overlong name is expected to be simply not
  // found.
  EXPECT_FALSE(unzipper.GoToEntry(std::string(300, 'n').c_str(), true));
  EXPECT_FALSE(unzipper.GoToEntry(nullptr, true));
}

TEST_F(UnzipperNavigation, ExtensionFilter) {
  ASSERT_TRUE(unzipper.OpenArchive(path.c_str()));
  // The filter is given without a dot and ignores case, so "zip" finds "x.ZIP".
  ASSERT_TRUE(unzipper.GoToFirstEntry("zip"));
  EXPECT_EQ(Current(), "pkg\\x.ZIP");
  ASSERT_TRUE(unzipper.GoToNextEntry("zip"));  // past "pkg\noext" and the folder "dir.zip\"
  EXPECT_EQ(Current(), "a\\b.zip");
  EXPECT_FALSE(unzipper.GoToNextEntry("zip"));
  // An empty filter, like a null one, accepts every entry, folders included, and the search
  // restarts at entry 0 although the previous one ran off the end.
  ASSERT_TRUE(unzipper.GoToFirstEntry(""));
  EXPECT_EQ(Current(), "docs\\");
  ASSERT_TRUE(unzipper.GoToNextEntry(nullptr));
  EXPECT_EQ(Current(), "docs\\Readme.TXT");
  EXPECT_FALSE(unzipper.GoToFirstEntry("rar"));
}

TEST_F(UnzipperNavigation, ExtractOneEntryAndFlatten) {
  ASSERT_TRUE(unzipper.OpenArchive(path.c_str()));
  ASSERT_TRUE(unzipper.ExtractEntry(1, (scratch / "one").c_str()));
  EXPECT_EQ(ReadFileBytes(scratch / "one\\docs\\Readme.TXT"), "first readme");
  ASSERT_TRUE(unzipper.GoToEntry("pkg\\x.zip", false));
  // Works on the position set by the GoToEntry call just before; true drops the "pkg" part of the
  // path.
  ASSERT_TRUE(unzipper.ExtractCurrent((scratch / "flat").c_str(), true));
  EXPECT_EQ(ReadFileBytes(scratch / "flat\\x.ZIP"), "inner archive");
  EXPECT_FALSE(FolderExists(scratch / "flat\\pkg"));

  // Flattened, files land in the target by their bare names; folder entries still make folders.
  ASSERT_TRUE(unzipper.ExtractAll((scratch / "all").c_str(), true));
  // Both readme entries share one bare name when case is ignored, yet ExtractAll has to succeed,
  // so such a clash does not count as a failure.
  EXPECT_EQ(ReadFileBytes(scratch / "all\\noext"), "no extension");
  EXPECT_EQ(ReadFileBytes(scratch / "all\\b.zip"), "slash separated");
  EXPECT_TRUE(FolderExists(scratch / "all\\docs"));
  EXPECT_TRUE(FolderExists(scratch / "all\\dir.zip"));
  // "docs" and "dir.zip" have folder entries of their own; "pkg" appears only inside file paths,
  // so flattening never makes it.
  EXPECT_FALSE(FolderExists(scratch / "all\\pkg"));
}

TEST_F(UnzipperNavigation, OutputFolder) {
  ASSERT_TRUE(unzipper.OpenArchive(path.c_str()));
  // A trailing "\" on a folder that does not exist yet.
  ASSERT_TRUE(unzipper.SetOutputFolder((scratch / "target\\").c_str()));
  WriteFileBytes(scratch / "file", "x");
  EXPECT_FALSE(unzipper.SetOutputFolder((scratch / "file").c_str()));
  // The rejected folder must not displace the earlier one: the files still go to "target".
  ASSERT_TRUE(unzipper.ExtractAllToOutput(false));
  EXPECT_EQ(ReadFileBytes(scratch / "target\\a\\b.zip"), "slash separated");
  EXPECT_TRUE(FolderExists(scratch / "target\\dir.zip"));
  // An empty (not null) folder is a target that cannot be made.
  EXPECT_FALSE(unzipper.ExtractAll("", false));
}

TEST_F(UnzipperNavigation, ReadOnlyTargetFileFailsItsEntry) {
  ASSERT_TRUE(unzipper.OpenArchive(path.c_str()));
  WriteFileBytes(scratch / "ro\\pkg\\noext", "keep");
  testing_support::SetReadOnly(scratch / "ro\\pkg\\noext", true);
  // One entry that can't be written turns the whole result false; what happens to the other
  // entries is not checked here.
  EXPECT_FALSE(unzipper.ExtractAll((scratch / "ro").c_str(), false));
  EXPECT_EQ(ReadFileBytes(scratch / "ro\\pkg\\noext"), "keep");
}

TEST(UnzipperEmpty, ArchiveWithoutEntriesFailsExtractAll) {
  ScratchFolder scratch("empty");
  std::string path = scratch / "empty.zip";
  zip_test::WriteArchive(path, {});
  CUnzipper unzipper(path.c_str());
  EXPECT_EQ(unzipper.GetEntryCount(), 0);
  // Having nothing to extract counts as failure, not as trivial success.
  EXPECT_FALSE(unzipper.ExtractAll((scratch / "out").c_str(), false));
  EXPECT_FALSE(unzipper.GoToFirstEntry(nullptr));
}

TEST(UnzipperFolders, EnsureFolderPathAndParent) {
  ScratchFolder scratch("folders");
  EXPECT_TRUE(EnsureFolderPath((scratch / "x\\y\\z\\").c_str()));
  EXPECT_TRUE(FolderExists(scratch / "x\\y\\z"));
  // Accepts "/" as a separator and an "x" that already exists.
  EXPECT_TRUE(EnsureFolderPath((scratch / "x/y2").c_str()));
  EXPECT_TRUE(FolderExists(scratch / "x\\y2"));
  WriteFileBytes(scratch / "file", "x");
  EXPECT_FALSE(EnsureFolderPath((scratch / "file").c_str()));
  // A plain file in the middle of the path blocks it just as one at the end does.
  EXPECT_FALSE(EnsureFolderPath((scratch / "file\\sub").c_str()));
  EXPECT_FALSE(EnsureFolderPath(""));
  EXPECT_FALSE(EnsureFolderPath(nullptr));
  // Only "p\q" is made; the last component is taken as a file name.
  EXPECT_TRUE(EnsureParentFolder((scratch / "p\\q\\file.txt").c_str()));
  EXPECT_TRUE(FolderExists(scratch / "p\\q"));
  // Without a folder part there is no parent to make, which is reported as false.
  EXPECT_FALSE(EnsureParentFolder("file.txt"));
  // High word is the date: 0x52A5 is year 41 after 1980, month 5, day 5. Low word is the time:
  // 0x6000 is hour 12 in the top five bits. The value is local time, and DosTimeOf converts back
  // to local, so the check holds in any time zone.
  EXPECT_TRUE(SetFileTimeFromDos((scratch / "file").c_str(), 0x52A5'6000));  // 2021-05-05 12:00
  FILETIME written;
  ASSERT_TRUE(zip_test::GetWriteTime(scratch / "file", written));
  EXPECT_EQ(zip_test::DosTimeOf(written), 0x52A5'6000u);
  EXPECT_FALSE(SetFileTimeFromDos((scratch / "missing").c_str(), 0x52A5'6000));
}

}  // namespace
