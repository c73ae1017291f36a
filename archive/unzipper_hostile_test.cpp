// CUnzipper on archives that try to write outside the target or carry damaged data.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/unzipper.h"
#include "archive/zip_test_util.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::FileExists;
using testing_support::ReadFileBytes;
using testing_support::ScratchFolder;
using testing_support::WriteFileBytes;

constexpr DWORD kErrorCrc = 23;

TEST(UnzipperHostile, NamesLeadingOutOfTheTargetAreRefused) {
  const char* names[] = {"..\\evil.txt",       "a\\..\\..\\evil.txt", "a/../../evil.txt",
                         "C:\\evil.txt",       "C:evil.txt",          "\\evil.txt",
                         "/evil.txt",          ".. \\evil.txt",       "\\\\srv\\share\\evil.txt",
                         "deep\\...\\evil.txt"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    ScratchFolder scratch("hostile");
    std::string archive = scratch / "h.zip";
    zip_test::WriteArchive(archive, {{"ok.txt", "fine"}, {name, "evil"}, {"after.txt", "x"}});
    EXPECT_FALSE(CUnzipper::ExtractArchive(archive.c_str(), (scratch / "t\\u").c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_NAME));
    EXPECT_EQ(ReadFileBytes(scratch / "t\\u\\ok.txt"), "fine");
    EXPECT_FALSE(FileExists(scratch / "t\\u\\after.txt"));  // extraction stops at the refusal
    for (const char* place : {"t\\evil.txt", "evil.txt", "t\\u\\evil.txt", "t\\u\\deep\\evil.txt"}) {
      EXPECT_FALSE(FileExists(scratch / place)) << place;
    }
    EXPECT_FALSE(FileExists("evil.txt"));
    EXPECT_FALSE(FileExists("..\\evil.txt"));
    EXPECT_FALSE(FileExists("\\evil.txt"));
  }
}

TEST(UnzipperHostile, SlashSeparatorsExtractLikeBackslashes) {
  ScratchFolder scratch("slash");
  zip_test::WriteArchive(scratch / "s.zip", {{"a/", "", FILE_ATTRIBUTE_DIRECTORY},
                                             {"a/b/c.txt", "deep"}});
  ASSERT_TRUE(CUnzipper::ExtractArchive((scratch / "s.zip").c_str(), (scratch / "t").c_str()));
  EXPECT_EQ(ReadFileBytes(scratch / "t\\a\\b\\c.txt"), "deep");
}

TEST(UnzipperHostile, OverlongAndCutNamesAreRefused) {
  ScratchFolder scratch("names");
  std::string archive = scratch / "n.zip";
  zip_test::WriteArchive(archive, {{std::string(300, 'n'), "long"}});
  EXPECT_FALSE(CUnzipper::ExtractArchive(archive.c_str(), (scratch / "t").c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE));

  // A NUL inside the stored name would hide the rest of it.
  zip_test::WriteArchive(archive, {{"safe.txt_..\\..\\evil", "x"}});
  std::string bytes = ReadFileBytes(archive);
  zip_test::Directory d = zip_test::ReadDirectory(bytes);
  bytes[d.records[0].at + 46 + 8] = '\0';
  WriteFileBytes(archive, bytes);
  EXPECT_FALSE(CUnzipper::ExtractArchive(archive.c_str(), (scratch / "t").c_str()));
  EXPECT_FALSE(FileExists(scratch / "t\\safe.txt"));
}

// One entry of noise, written and then damaged by `damage`.
struct Damage {
  const char* what;
  void (*damage)(std::string& bytes, const zip_test::Record& r);
};

const Damage kDamages[] = {
    {"CRC mismatch",
     [](std::string& b, const zip_test::Record& r) { zip_test::PatchCrc(b, r, r.crc ^ 1u); }},
    {"stored size larger than the data",
     [](std::string& b, const zip_test::Record& r) {
       zip_test::PatchUncompressedSize(b, r, r.uncompressedSize + 100);
     }},
    {"stored size smaller than the data",
     [](std::string& b, const zip_test::Record& r) {
       zip_test::PatchUncompressedSize(b, r, r.uncompressedSize - 100);
     }},
    {"flipped bytes in the data",
     [](std::string& b, const zip_test::Record& r) {
       size_t at = zip_test::DataOffset(b, r) + r.compressedSize / 2;
       for (size_t i = 0; i < 16; ++i) b[at + i] = static_cast<char>(~b[at + i]);
     }},
    {"encrypted flag",
     [](std::string& b, const zip_test::Record& r) {
       b[r.at + 8] |= 1;
       b[r.localHeader + 6] |= 1;
     }},
};

TEST(UnzipperHostile, DamagedDataIsAFailureAndLeavesNoFile) {
  const std::string data = zip_test::NoiseBytes(100 * 1024);
  for (const Damage& d : kDamages) {
    SCOPED_TRACE(d.what);
    ScratchFolder scratch("damage");
    std::string archive = scratch / "d.zip";
    zip_test::WriteArchive(archive, {{"data.bin", data}, {"after.txt", "x"}});
    std::string bytes = ReadFileBytes(archive);
    zip_test::Directory dir = zip_test::ReadDirectory(bytes);
    d.damage(bytes, dir.records[0]);
    WriteFileBytes(archive, bytes);
    // An existing file is replaced with CREATE_ALWAYS, which leaves ERROR_ALREADY_EXISTS
    // behind even on success; that must not let the damaged entry pass.
    WriteFileBytes(scratch / "t\\data.bin", "old");
    EXPECT_FALSE(CUnzipper::ExtractArchive(archive.c_str(), (scratch / "t").c_str()));
    EXPECT_NE(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    // Removed, or (refused before it was opened) left as it was: never the damaged data.
    EXPECT_TRUE(!FileExists(scratch / "t\\data.bin") ||
                ReadFileBytes(scratch / "t\\data.bin") == "old");
    EXPECT_FALSE(FileExists(scratch / "t\\after.txt"));
  }
}

TEST(UnzipperHostile, CrcMismatchReportsItsCode) {
  ScratchFolder scratch("crc");
  std::string archive = scratch / "c.zip";
  zip_test::WriteArchive(archive, {{"small.txt", "some text that is checked"}});
  std::string bytes = ReadFileBytes(archive);
  zip_test::PatchCrc(bytes, zip_test::ReadDirectory(bytes).records[0], 0x12345678);
  WriteFileBytes(archive, bytes);
  CUnzipper unzipper(archive.c_str());
  ASSERT_TRUE(unzipper.GoToFirstEntry(nullptr));
  EXPECT_FALSE(unzipper.ExtractCurrent((scratch / "t").c_str(), false));
  EXPECT_EQ(GetLastError(), kErrorCrc);
}

TEST(UnzipperHostile, TruncatedArchivesFail) {
  ScratchFolder scratch("cut");
  std::string archive = scratch / "t.zip";
  zip_test::WriteArchive(archive, {{"data.bin", zip_test::NoiseBytes(50 * 1024)}});
  std::string bytes = ReadFileBytes(archive);
  // minizip reads past the end as zeros, so a cut end record may still open; nothing
  // can be extracted from it.
  std::vector<std::string> damaged = {bytes.substr(0, bytes.size() / 2),
                                      bytes.substr(0, bytes.size() - 10), std::string(),
                                      bytes.substr(0, 1000) + bytes.substr(2000)};
  for (const std::string& cut : damaged) {
    SCOPED_TRACE(cut.size());
    WriteFileBytes(scratch / "cut.zip", cut);
    EXPECT_FALSE(CUnzipper::ExtractArchive((scratch / "cut.zip").c_str(), (scratch / "t").c_str()));
    EXPECT_FALSE(FileExists(scratch / "t\\data.bin"));
  }
}

TEST(UnzipperHostile, EntryCountOf0xFFFFIsWalkedToTheEnd) {
  // 65,535 entries: the end record then holds 0xFFFF, which minizip also takes for "more".
  ScratchFolder scratch("count");
  std::string archive = scratch / "many.zip";
  std::vector<zip_test::Entry> entries(65535, zip_test::Entry{"d\\", "", FILE_ATTRIBUTE_DIRECTORY});
  entries.back() = zip_test::Entry{"d\\last.txt", "last"};
  zip_test::WriteArchive(archive, entries);
  CUnzipper unzipper(archive.c_str());
  EXPECT_EQ(unzipper.GetEntryCount(), 65535);
  ASSERT_TRUE(unzipper.ExtractAll((scratch / "t").c_str(), false));
  EXPECT_EQ(ReadFileBytes(scratch / "t\\d\\last.txt"), "last");
}

}  // namespace
