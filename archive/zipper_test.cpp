// The archive CZipper writes, read back from its stored bytes.
#include "archive/zipper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include <zlib.h>

#include "archive/file_last_write_time.h"
#include "archive/zipper_state.h"
#include "archive/zipper_test_util.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::FileExists;
using testing_support::MakeFolders;
using testing_support::ReadFileBytes;
using testing_support::ScratchFolder;
using testing_support::WriteFileBytes;
using zipper_test::Directory;
using zipper_test::ReadDirectory;

// The reference CRC, computed by zlib from 0 over the whole string in one call, so the length has
// to fit zlib's uInt.
uint32_t Crc(const std::string& data) {
  return static_cast<uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

// Callers use the result as an index into the directory's records too, which relies on Names
// keeping the order of the records. A missing name is reported under its own text, and the test
// goes on.
size_t IndexOf(const std::vector<std::string>& names, const std::string& name) {
  auto it = std::find(names.begin(), names.end(), name);
  EXPECT_NE(it, names.end()) << name;
  return static_cast<size_t>(it - names.begin());
}

// Gives each test its own tree under Main. The walk should find seven entries in it: the folders
// a, a\b, empty and lib.old, and the files top.txt, c.txt and x.bin. The tests count on that
// seven, or eight when Main itself is an entry, so a change to the tree changes their numbers.
class ZipperTest : public ::testing::Test {
 protected:
  ZipperTest() {
    WriteFileBytes(scratch / "Main\\top.txt", "top level text\r\n");
    WriteFileBytes(scratch / "Main\\a\\b\\c.txt", "hello");
    WriteFileBytes(scratch / "Main\\lib.old\\x.bin", big);
    // No file is written below this one, so the folder has to be made on its own.
    MakeFolders(scratch / "Main\\empty");
    // Items whose names start with a dot are to be skipped by the walk: a file, a folder with its
    // contents, and a folder further down the tree.
    WriteFileBytes(scratch / "Main\\.hidden", "left out");
    WriteFileBytes(scratch / "Main\\.git\\config", "left out");
    WriteFileBytes(scratch / "Main\\a\\.cache\\x.txt", "left out");
    // The times are set after the writing, which would otherwise replace them. Only these two
    // files get a fixed time, and the layout test checks theirs.
    zipper_test::SetWriteTime(scratch / "Main\\top.txt", when);
    zipper_test::SetWriteTime(scratch / "Main\\lib.old\\x.bin", when);
  }

  Directory ArchiveDirectory(const std::string& path) { return ReadDirectory(ReadFileBytes(path)); }

  // These members are initialized before the constructor's body runs, which needs all three of
  // them to write the tree.
  ScratchFolder scratch{"zip"};
  // Larger than the I/O window of the archive stream, so that its header is patched on disk.
  const std::string big = zipper_test::NoiseBytes(700 * 1024);
  // The second is even because DOS times count in steps of two: 8 is stored as 4 and loses
  // nothing.
  const FILETIME when = zipper_test::LocalTime(2022, 3, 4, 5, 6, 8);
};

TEST_F(ZipperTest, FolderContentsLayout) {
  ASSERT_TRUE(CZipper::ZipFolderContents((scratch / "Main").c_str(), false));
  std::string bytes = ReadFileBytes(scratch / "Main.zip");
  Directory d = ReadDirectory(bytes);
  std::vector<std::string> names = zipper_test::Names(d);
  std::set<std::string> expected = {"a\\",       "a\\b\\",         "a\\b\\c.txt", "empty\\",
                                    "lib.old\\", "lib.old\\x.bin", "top.txt"};
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), expected);
  // The set above hides a name written twice; the count brings it out.
  EXPECT_EQ(names.size(), expected.size());
  EXPECT_EQ(d.entries, names.size());
  // Depth-first, pre-order: a folder's entry before everything below it.
  EXPECT_LT(IndexOf(names, "a\\"), IndexOf(names, "a\\b\\"));
  EXPECT_LT(IndexOf(names, "a\\b\\"), IndexOf(names, "a\\b\\c.txt"));
  EXPECT_LT(IndexOf(names, "lib.old\\"), IndexOf(names, "lib.old\\x.bin"));

  for (const zipper_test::Record& r : d.records) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(r.versionMadeBy, 0u);
    EXPECT_EQ(r.versionNeeded, 20u);
    // With bit 3 clear no data descriptor follows the data, so the local header itself has to hold
    // the final CRC and sizes.
    EXPECT_EQ(r.flags, 0u);
    // 8 is deflate, expected of the folder entries as well although they hold no data.
    EXPECT_EQ(r.method, 8u);
    EXPECT_EQ(r.extraLength, 0u);
    EXPECT_EQ(r.commentLength, 0u);
    // The trailing backslash of the name and the directory attribute must agree, for files as well
    // as folders.
    bool folder = r.name.back() == '\\';
    EXPECT_EQ((r.externalAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0, folder);
    if (folder) {
      EXPECT_EQ(r.uncompressedSize, 0u);
    }
    // The local header carries the same CRC and sizes, patched in after the data.
    EXPECT_EQ(zipper_test::Get16(bytes, r.localHeader + 4), 20u);
    // Offsets within a local header: 6 is the flags, 14 the CRC, 18 the compressed size and 22 the
    // uncompressed size.
    EXPECT_EQ(zipper_test::Get16(bytes, r.localHeader + 6), 0u);
    EXPECT_EQ(zipper_test::Get32(bytes, r.localHeader + 14), r.crc);
    EXPECT_EQ(zipper_test::Get32(bytes, r.localHeader + 18), r.compressedSize);
    EXPECT_EQ(zipper_test::Get32(bytes, r.localHeader + 22), r.uncompressedSize);
  }
  const zipper_test::Record& bin = d.records[IndexOf(names, "lib.old\\x.bin")];
  EXPECT_EQ(bin.uncompressedSize, big.size());
  EXPECT_EQ(bin.crc, Crc(big));
  // 2022-03-04 05:06:08 local: years since 1980, month, day; hours, minutes, seconds / 2.
  const uint32_t dosWhen = (42u << 25 | 3u << 21 | 4u << 16) | (5u << 11 | 6u << 5 | 4u);
  // The date goes in the upper half and the time in the lower: 0x5464 and 0x28C4 make 0x546428C4.
  EXPECT_EQ(static_cast<uint32_t>(bin.dosDate) << 16 | bin.dosTime, dosWhen);
  const zipper_test::Record& top = d.records[IndexOf(names, "top.txt")];
  EXPECT_EQ(top.crc, Crc("top level text\r\n"));
  EXPECT_EQ(static_cast<uint32_t>(top.dosDate) << 16 | top.dosTime, dosWhen);
}

// A missing folder is treated like an empty one: the call succeeds and leaves a valid archive with
// nothing in it.
TEST_F(ZipperTest, EmptyOrMissingFolderGivesAnArchiveWithoutEntries) {
  MakeFolders(scratch / "Empty");
  for (const char* name : {"Empty", "Missing"}) {
    ASSERT_TRUE(CZipper::ZipFolderContents((scratch / name).c_str(), false)) << name;
    std::string bytes = ReadFileBytes(scratch / (std::string(name) + ".zip"));
    // 22 bytes is the end-of-central-directory record without a comment, all that a zip without
    // entries contains.
    EXPECT_EQ(bytes.size(), 22u) << name;
    EXPECT_EQ(ReadDirectory(bytes).entries, 0u);
  }
}

// The archive's name is the given path with .zip put after it, so "Main\" gives "Main\.zip",
// inside the folder being walked. The count stays at the seven of the tree, so the archive has not
// picked itself up.
TEST_F(ZipperTest, TrailingBackslashPutsTheArchiveInsideAndLeavesItOut) {
  ASSERT_TRUE(CZipper::ZipFolderContents((scratch / "Main\\").c_str(), false));
  EXPECT_FALSE(FileExists(scratch / "Main.zip"));
  Directory d = ArchiveDirectory(scratch / "Main\\.zip");
  EXPECT_EQ(d.records.size(), 7u);
  for (const zipper_test::Record& r : d.records) EXPECT_EQ(r.name.find(".zip"), std::string::npos);
}

TEST_F(ZipperTest, WholeFolderNamesStartWithTheFolder) {
  ASSERT_TRUE(CZipper::ZipFolderWhole((scratch / "Main").c_str(), false));
  std::vector<std::string> names = zipper_test::Names(ArchiveDirectory(scratch / "Main.zip"));
  // The seven entries of the tree and one for Main itself, which comes first.
  ASSERT_EQ(names.size(), 8u);
  EXPECT_EQ(names[0], "Main\\");
  for (const std::string& name : names) EXPECT_EQ(name.rfind("Main\\", 0), 0u) << name;

  // A folder name with an extension: the archive takes the base name, the entries the folder's.
  WriteFileBytes(scratch / "pkg.old\\z.txt", "z");
  ASSERT_TRUE(CZipper::ZipFolderWhole((scratch / "pkg.old").c_str(), false));
  EXPECT_EQ(zipper_test::Names(ArchiveDirectory(scratch / "pkg.zip")),
            (std::vector<std::string>{"pkg.old\\", "pkg.old\\z.txt"}));

  // Flattened: every entry by its last component, folders still as folder entries.
  ASSERT_TRUE(CZipper::ZipFolderWhole((scratch / "Main\\a").c_str(), true));
  EXPECT_EQ(zipper_test::Names(ArchiveDirectory(scratch / "Main\\a.zip")),
            (std::vector<std::string>{"a\\", "b\\", "c.txt"}));

  // With a trailing "\" the archive lands inside the folder, which then has no name of its
  // own below the root: refused rather than written as an entry named "\".
  EXPECT_FALSE(CZipper::ZipFolderWhole((scratch / "Main\\lib.old\\").c_str(), false));
  EXPECT_FALSE(FileExists(scratch / "Main\\lib.old\\.zip"));
}

// The archive lies beside the file, with .zip in place of the file's extension. A missing file
// fails and leaves no empty archive behind.
TEST_F(ZipperTest, SingleFileByRelativePath) {
  ASSERT_TRUE(CZipper::ZipSingleFile((scratch / "Main\\top.txt").c_str()));
  EXPECT_EQ(zipper_test::Names(ArchiveDirectory(scratch / "Main\\top.zip")),
            std::vector<std::string>{"top.txt"});
  EXPECT_FALSE(CZipper::ZipSingleFile((scratch / "Main\\missing.txt").c_str()));
  EXPECT_FALSE(FileExists(scratch / "Main\\missing.zip"));
}

// Dropping the two characters of the drive leaves a path that starts with a backslash. The seven
// records show that no folder was walked a second time; a repeat would raise the count.
TEST_F(ZipperTest, DriveLessFullPathWalksEachFolderOnce) {
  std::string full = scratch.full();
  ASSERT_EQ(full[1], ':');
  std::string driveLess = full.substr(2) + "\\Main";
  ASSERT_TRUE(CZipper::ZipFolderContents(driveLess.c_str(), false));
  EXPECT_EQ(ArchiveDirectory(scratch / "Main.zip").records.size(), 7u);
}

// Accepted and refused calls are mixed on one open archive. A refused file must leave neither an
// entry nor a count, so the totals and the names at the end follow from the accepted calls, in
// their order.
TEST_F(ZipperTest, ObjectInterfaceNamesAndCounters) {
  std::string root = scratch.full() + "\\Main";
  std::string top = root + "\\top.txt";
  WriteFileBytes(scratch / "outside.txt", "outside");
  CZipper zipper;
  EXPECT_FALSE(zipper.AddFile(top.c_str(), false));  // nothing open
  // Closing with nothing open counts as success.
  EXPECT_TRUE(zipper.CloseArchive());
  ASSERT_TRUE(zipper.OpenArchive((scratch / "obj.zip").c_str(), root.c_str(), false));

  EXPECT_TRUE(zipper.AddFile(top.c_str(), false));
  // With true the entry takes only the last component, c.txt, instead of its path below the root.
  EXPECT_TRUE(zipper.AddFile((root + "\\a\\b\\c.txt").c_str(), true));
  EXPECT_FALSE(zipper.AddFile("top.txt", false));  // a relative path stands for the root itself
  EXPECT_FALSE(zipper.AddFile("..\\top.txt", false));
  EXPECT_FALSE(zipper.AddFile((scratch.full() + "\\outside.txt").c_str(), false));
  EXPECT_FALSE(zipper.AddFile((root + "\\empty").c_str(), false));  // a folder
  // The file goes under the given folder by its last component. A leading backslash is dropped,
  // and null puts the file at the top, where a second entry named top.txt is accepted.
  EXPECT_TRUE(zipper.AddFileUnder(top.c_str(), "docs"));
  EXPECT_TRUE(zipper.AddFileUnder(top.c_str(), "\\docs\\deep"));
  EXPECT_TRUE(zipper.AddFileUnder(top.c_str(), nullptr));
  // A drive, a parent step and a name that grows too long are each refused. The last would be 255
  // + 1 + 7 = 263 characters, above the 260 of MAX_PATH.
  EXPECT_FALSE(zipper.AddFileUnder(top.c_str(), "C:\\docs"));
  EXPECT_FALSE(zipper.AddFileUnder(top.c_str(), "..\\up"));
  EXPECT_FALSE(zipper.AddFileUnder(top.c_str(), std::string(255, 'd').c_str()));
  EXPECT_TRUE(zipper.AddFolder((root + "\\a").c_str(), false, false));
  EXPECT_FALSE(zipper.AddFolder(scratch.full().c_str(), false, false));  // not under the root

  ZipperInfo info;
  zipper.GetInfo(info);
  // Five files added one by one, and c.txt once more through the folder a.
  EXPECT_EQ(info.fileCount, 6);
  EXPECT_EQ(info.folderCount, 3);  // a, a\b and the refused one
  // Four times the 16 bytes of top.txt and twice the 5 of c.txt: 74.
  EXPECT_EQ(info.uncompressedBytes, 4 * std::string("top level text\r\n").size() + 2 * 5);
  EXPECT_TRUE(zipper.CloseArchive());
  zipper.GetInfo(info);
  // The close resets the counters, so a caller has to fetch them before it.
  EXPECT_EQ(info.fileCount, 0);
  EXPECT_EQ(zipper_test::Names(ArchiveDirectory(scratch / "obj.zip")),
            (std::vector<std::string>{"top.txt", "c.txt", "docs\\top.txt", "docs\\deep\\top.txt",
                                      "top.txt", "a\\", "a\\b\\", "a\\b\\c.txt"}));
}

// What is already in the file need not be a zip: appending keeps its 14 bytes and starts the first
// local header right behind them.
TEST_F(ZipperTest, AppendWritesAfterTheExistingBytes) {
  std::string path = scratch / "app.zip";
  std::string top = scratch.full() + "\\Main\\top.txt";
  WriteFileBytes(path, "EXISTING BYTES");
  {
    CZipper zipper(path.c_str(), (scratch.full() + "\\Main").c_str(), true);
    ASSERT_TRUE(zipper.AddFile(top.c_str(), false));
    ASSERT_TRUE(zipper.CloseArchive());
  }
  std::string bytes = ReadFileBytes(path);
  EXPECT_EQ(bytes.rfind("EXISTING BYTES", 0), 0u);
  Directory d = ReadDirectory(bytes);
  ASSERT_EQ(d.records.size(), 1u);
  EXPECT_EQ(d.records[0].localHeader, 14u);  // offsets count from the start of the file

  {
    // There is no explicit close here. The end of the block destroys the object before the file is
    // read, and the old bytes must be gone from its start.
    CZipper replacing(path.c_str(), (scratch.full() + "\\Main").c_str(), false);
    ASSERT_TRUE(replacing.AddFile(top.c_str(), false));
  }
  EXPECT_EQ(ReadFileBytes(path).rfind("PK", 0), 0u);

  std::string fresh = scratch / "fresh.zip";
  // Appending to a file that does not exist creates it, and a null root is accepted.
  CZipper appendingToNothing(fresh.c_str(), nullptr, true);
  EXPECT_TRUE(appendingToNothing.CloseArchive());
  EXPECT_EQ(ReadFileBytes(fresh).size(), 22u);
}

TEST_F(ZipperTest, LockedFileFailsTheFolderAndLeavesNoArchive) {
  std::string locked = scratch / "Main\\a\\b\\c.txt";
  // The share mode 0 keeps every other open of the file out until the handle is closed.
  HANDLE holder = CreateFileA(locked.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(CZipper::ZipFolderContents((scratch / "Main").c_str(), false));
  EXPECT_FALSE(FileExists(scratch / "Main.zip"));
  CloseHandle(holder);
  // The same folder succeeds once the handle is closed, which shows that the lock alone made the
  // first call fail.
  EXPECT_TRUE(CZipper::ZipFolderContents((scratch / "Main").c_str(), false));
}

TEST_F(ZipperTest, FileOf4GiBIsRefused) {
  // One byte more than a 32-bit size field can hold, 0xFFFFFFFF. A sparse file reaches that size
  // without its data being written.
  testing_support::MakeSparseFile(scratch / "Main\\huge.bin", 0x100000000ull);
  EXPECT_FALSE(CZipper::ZipFolderContents((scratch / "Main").c_str(), false));
  EXPECT_FALSE(FileExists(scratch / "Main.zip"));

  CZipper zipper((scratch / "obj.zip").c_str(), nullptr, false);
  EXPECT_FALSE(zipper.AddFile((scratch.full() + "\\Main\\huge.bin").c_str(), false));
  ZipperInfo info;
  zipper.GetInfo(info);
  EXPECT_EQ(info.fileCount, 0);
  // The refusal concerns the one file only: the archive stays usable and closes normally.
  EXPECT_TRUE(zipper.CloseArchive());
}

TEST_F(ZipperTest, MoreThan65535EntriesAreRefused) {
  std::string source = scratch.full() + "\\Main\\a\\b\\c.txt";
  // The entry count of a zip without zip64 fields is a 16-bit number.
  CZipper zipper((scratch / "many.zip").c_str(), nullptr, false);
  // Raises the entry count alone. The file counter and the directory know only of what is really
  // written, so both show one entry at the end although the cap was reached.
  ZipperTestSeam::SetEntryCount(zipper, 65534);
  EXPECT_TRUE(zipper.AddFileUnder(source.c_str(), nullptr));  // entry 65,535
  // At the cap every way of adding is refused, a folder as well as a file.
  EXPECT_FALSE(zipper.AddFileUnder(source.c_str(), nullptr));
  EXPECT_FALSE(zipper.AddFile(source.c_str(), true));
  EXPECT_FALSE(zipper.AddFolder((scratch.full() + "\\Main\\empty").c_str(), true, false));
  ZipperInfo info;
  zipper.GetInfo(info);
  EXPECT_EQ(info.fileCount, 1);
  ASSERT_TRUE(zipper.CloseArchive());
  EXPECT_EQ(ArchiveDirectory(scratch / "many.zip").records.size(), 1u);
}

TEST_F(ZipperTest, TimesBefore1980AreHeldAtTheStartOfTheDosRange) {
  zipper_test::SetWriteTime(scratch / "Main\\top.txt",
                            zipper_test::LocalTime(1975, 6, 1, 12, 0, 0));
  ASSERT_TRUE(CZipper::ZipFolderContents((scratch / "Main").c_str(), false));
  Directory d = ArchiveDirectory(scratch / "Main.zip");
  const zipper_test::Record& top = d.records[IndexOf(zipper_test::Names(d), "top.txt")];
  // Years since 1980, month and day pack to 0, 1 and 1, which makes 33. The year 1975 would need
  // -5, which the field cannot hold. The noon of the real time is dropped as well, so the time is
  // midnight.
  EXPECT_EQ(top.dosDate, (0u << 9) | (1u << 5) | 1u);  // 1980-01-01
  EXPECT_EQ(top.dosTime, 0u);
}

TEST_F(ZipperTest, WriteFailureFailsTheClose) {
  // Every write to /dev/full fails with "no space left".
  CZipper zipper;
  ASSERT_TRUE(zipper.OpenArchive("\\dev\\full", (scratch.full() + "\\Main").c_str(), false));
  // The result is not looked at, because buffered bytes may reach the full device here or only at
  // the close. The close has to report the failure in both cases.
  zipper.AddFile((scratch.full() + "\\Main\\top.txt").c_str(), false);
  EXPECT_FALSE(zipper.CloseArchive());
}

TEST_F(ZipperTest, OverlongPathsAreRefused) {
  std::string longPath(MAX_PATH + 10, 'a');
  EXPECT_FALSE(CZipper::ZipFolderContents(longPath.c_str(), false));
  EXPECT_FALSE(CZipper::ZipFolderWhole(longPath.c_str(), false));
  EXPECT_FALSE(CZipper::ZipSingleFile(longPath.c_str()));
  CZipper zipper((scratch / "obj.zip").c_str(), nullptr, false);
  EXPECT_FALSE(zipper.AddFile(longPath.c_str(), false));
  EXPECT_FALSE(zipper.AddFolder(longPath.c_str(), false, true));
  char buffer[MAX_PATH] = "relative";
  // A relative path resolves to the root itself, so the word in the buffer disappears. With no
  // root given, the root is the archive's path without its extension: obj.zip gives obj.
  zipper.ResolveSourcePath(buffer);
  EXPECT_EQ(std::string(buffer), scratch.full() + "\\obj");
}

TEST(GetFileLastWriteTime, ReadsLocalOrUtcAndZeroesOnFailure) {
  ScratchFolder scratch("time");
  std::string path = scratch / "f.txt";
  WriteFileBytes(path, "x");
  // LocalTime takes a local wall clock time and returns it as a UTC file time, so a local reading
  // must give back the same 9:10:12 in any time zone.
  FILETIME utc = zipper_test::LocalTime(2023, 7, 8, 9, 10, 12);
  zipper_test::SetWriteTime(path, utc);
  SYSTEMTIME local;
  ASSERT_TRUE(GetFileLastWriteTime(path.c_str(), local, true));
  EXPECT_EQ(local.wYear, 2023);
  EXPECT_EQ(local.wHour, 9);
  EXPECT_EQ(local.wSecond, 12);
  SYSTEMTIME universal;
  ASSERT_TRUE(GetFileLastWriteTime(path.c_str(), universal, false));
  SYSTEMTIME expected;
  // Converts without a time zone, which gives the expected UTC hour wherever the test runs.
  FileTimeToSystemTime(&utc, &expected);
  EXPECT_EQ(universal.wHour, expected.wHour);
  SYSTEMTIME missing;
  // A value other than 0 beforehand shows that a failing call clears the result rather than
  // leaving it as it was.
  missing.wYear = 99;
  EXPECT_FALSE(GetFileLastWriteTime((scratch / "none").c_str(), missing, true));
  EXPECT_EQ(missing.wYear, 0);
}

}  // namespace
