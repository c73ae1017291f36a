// CUnzipper on archives that try to write outside the target or carry damaged data.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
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

constexpr DWORD kErrorInvalidData = 13;
constexpr DWORD kErrorCrc = 23;
constexpr uint64_t k4GiB = uint64_t{1} << 32;

const zip_test::RawEntry kFirst = {"first.txt", "fine"};
const zip_test::RawEntry kAfter = {"after.txt", "never reached"};

// Extracts `bytes` into scratch\t: the extraction fails with `error`, the entry before the
// refused one is there and the one after it is not (extraction stops at the refusal).
void ExpectStopsWith(const ScratchFolder& scratch, const std::string& bytes, DWORD error) {
  std::string archive = scratch / "a.zip";
  WriteFileBytes(archive, bytes);
  EXPECT_FALSE(CUnzipper::ExtractArchive(archive.c_str(), (scratch / "t").c_str()));
  EXPECT_EQ(GetLastError(), error);
  EXPECT_EQ(ReadFileBytes(scratch / "t\\first.txt"), "fine");
  EXPECT_FALSE(FileExists(scratch / "t\\after.txt"));
}

// The files and folders below a folder, as "name" or "name\\" (folders), sorted.
std::vector<std::string> Listing(const std::string& folder, const std::string& prefix = "") {
  std::vector<std::string> names;
  WIN32_FIND_DATAA found;
  HANDLE h = FindFirstFileA((folder + "\\*").c_str(), &found);
  if (h == INVALID_HANDLE_VALUE) return names;
  do {
    std::string name = found.cFileName;
    if (name == "." || name == "..") continue;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      names.push_back(prefix + name + "\\");
      for (const std::string& below : Listing(folder + "\\" + name, prefix + name + "\\")) {
        names.push_back(below);
      }
    } else {
      names.push_back(prefix + name);
    }
  } while (FindNextFileA(h, &found));
  FindClose(h);
  std::sort(names.begin(), names.end());
  return names;
}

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
    for (const char* place :
         {"t\\evil.txt", "evil.txt", "t\\u\\evil.txt", "t\\u\\deep\\evil.txt"}) {
      EXPECT_FALSE(FileExists(scratch / place)) << place;
    }
    EXPECT_FALSE(FileExists("evil.txt"));
    EXPECT_FALSE(FileExists("..\\evil.txt"));
    EXPECT_FALSE(FileExists("\\evil.txt"));
  }
}

TEST(UnzipperHostile, SlashSeparatorsExtractLikeBackslashes) {
  ScratchFolder scratch("slash");
  zip_test::WriteArchive(scratch / "s.zip",
                         {{"a/", "", FILE_ATTRIBUTE_DIRECTORY}, {"a/b/c.txt", "deep"}});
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

TEST(UnzipperHostile, OnlyStoredAndDeflatedDataIsWritten) {
  const std::string data = "payload that is not what method 12 would unpack to";
  for (uint16_t method : {1, 6, 9, 12, 14, 93, 95, 98, 99}) {
    SCOPED_TRACE(method);
    ScratchFolder scratch("method");
    ExpectStopsWith(scratch, zip_test::BuildArchive({kFirst, {"packed.bin", data, method}, kAfter}),
                    static_cast<DWORD>(ERROR_NOT_SUPPORTED));
    EXPECT_FALSE(FileExists(scratch / "t\\packed.bin"));
  }
  for (uint16_t method : {0, 8}) {
    SCOPED_TRACE(method);
    ScratchFolder scratch("method");
    std::string archive = scratch / "a.zip";
    WriteFileBytes(archive, zip_test::BuildArchive({{"packed.bin", data, method}, kAfter}));
    ASSERT_TRUE(CUnzipper::ExtractArchive(archive.c_str(), (scratch / "t").c_str()));
    EXPECT_EQ(ReadFileBytes(scratch / "t\\packed.bin"), data);
  }
}

TEST(UnzipperHostile, StoredEntryWithTwoSizesIsRefused) {
  ScratchFolder scratch("stored");
  std::string bytes = zip_test::BuildArchive({kFirst, {"stored.bin", "0123456789", 0}, kAfter});
  // The compressed size claims the next entry's header as well.
  const zip_test::Record r = zip_test::ReadDirectory(bytes).records[1];
  zip_test::Put32(bytes, r.at + 20, r.compressedSize + 30);
  zip_test::Put32(bytes, r.localHeader + 18, r.compressedSize + 30);
  ExpectStopsWith(scratch, bytes, kErrorInvalidData);
  EXPECT_FALSE(FileExists(scratch / "t\\stored.bin"));
}

TEST(UnzipperHostile, DeviceNamesAreRefusedInEveryComponent) {
  const char* devices[] = {
      "CON",    "con.txt",   "Aux.tar.gz", "nul",    "PRN.",      "CON ",        "COM1 .log",
      "com9",   "LPT1",      "lpt5.txt",   "a\\NUL", "a/nul.txt", "COM3\\x.txt", "sub\\Con\\x.txt",
      "conin$", "CONOUT$.x", "NUL. .txt",  "com0",   "LPT9...",   "aux  "};
  for (const char* name : devices) {
    SCOPED_TRACE(name);
    ScratchFolder scratch("device");
    ExpectStopsWith(scratch, zip_test::BuildArchive({kFirst, {name, "to a device?"}, kAfter}),
                    static_cast<DWORD>(ERROR_INVALID_NAME));
    EXPECT_EQ(Listing(scratch / "t"), std::vector<std::string>{"first.txt"});
  }
  // A folder entry of such a name too.
  ScratchFolder scratch("device");
  ExpectStopsWith(
      scratch,
      zip_test::BuildArchive({kFirst, {"LPT2\\", "", 0, 0, FILE_ATTRIBUTE_DIRECTORY}, kAfter}),
      static_cast<DWORD>(ERROR_INVALID_NAME));
  EXPECT_EQ(Listing(scratch / "t"), std::vector<std::string>{"first.txt"});
}

TEST(UnzipperHostile, NamesLikeDevicesThatAreNoneExtract) {
  const char* names[] = {"CONSOLE.txt", "COM10.txt", "LPT",  "a.con",    "xnul",
                         "COM\\x.txt",  "con_x\\y",  "NULL", "auxi.txt", " con.txt",
                         "COMA",        "LPT1x.txt", "c.o.n"};
  ScratchFolder scratch("lookalike");
  std::vector<zip_test::RawEntry> entries;
  for (const char* name : names) entries.push_back({name, name});
  std::string archive = scratch / "a.zip";
  WriteFileBytes(archive, zip_test::BuildArchive(entries));
  ASSERT_TRUE(CUnzipper::ExtractArchive(archive.c_str(), (scratch / "t").c_str()));
  for (const char* name : names) EXPECT_EQ(ReadFileBytes(scratch / "t\\" + name), name) << name;
}

struct SizeCase {
  const char* what;
  uint16_t method;
  uint64_t excess;  // declared minus real uncompressed size
  DWORD error;      // ERROR_SUCCESS: extracted
};

TEST(UnzipperHostile, Zip64SizesAreComparedInFull) {
  const std::string data = zip_test::NoiseBytes(3000);
  const SizeCase cases[] = {
      {"deflated, exact", 8, 0, ERROR_SUCCESS},
      {"deflated, 4 GiB more", 8, k4GiB, ERROR_HANDLE_EOF},
      {"deflated, 12 GiB more", 8, 3 * k4GiB, ERROR_HANDLE_EOF},
      {"stored, exact", 0, 0, ERROR_SUCCESS},
      {"stored, 4 GiB more", 0, k4GiB, kErrorInvalidData},
  };
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchFolder scratch("zip64");
    zip_test::RawEntry big = {"big.bin", data, c.method};
    big.zip64 = true;
    big.zip64SizeExcess = c.excess;
    std::string archive = scratch / "a.zip";
    std::string bytes = zip_test::BuildArchive({kFirst, big, kAfter});
    WriteFileBytes(archive, bytes);
    {
      CUnzipper unzipper(archive.c_str());
      UnzipEntryInfo info;
      ASSERT_TRUE(unzipper.GetEntryInfo(1, info));
      EXPECT_EQ(info.uncompressedSize, c.excess == 0 ? data.size() : 0xFFFFFFFFu);
    }
    if (c.error == ERROR_SUCCESS) {
      ASSERT_TRUE(CUnzipper::ExtractArchive(archive.c_str(), (scratch / "t").c_str()));
      EXPECT_EQ(ReadFileBytes(scratch / "t\\big.bin"), data);
      EXPECT_EQ(ReadFileBytes(scratch / "t\\after.txt"), kAfter.data);
    } else {
      ExpectStopsWith(scratch, bytes, c.error);
      EXPECT_FALSE(FileExists(scratch / "t\\big.bin"));
    }
  }
}

// UTF-8 names as Python's zipfile and 7-Zip store them, and their ANSI (936) forms.
struct Utf8Name {
  const char* utf8;
  const char* ansi;  // where the file lands below the target
};

TEST(UnzipperHostile, Utf8NamesArriveInTheAnsiCodePage) {
  const Utf8Name names[] = {
      // 文件/说明.txt
      {"\xE6\x96\x87\xE4\xBB\xB6/\xE8\xAF\xB4\xE6\x98\x8E.txt",
       "\xCE\xC4\xBC\xFE\\\xCB\xB5\xC3\xF7.txt"},
      // 乗 ends in the byte 0x5C in 936: d\乗.txt, and 乗\x.txt
      {"d/\xE4\xB9\x97.txt", "d\\\x81\x5C.txt"},
      {"\xE4\xB9\x97/x.txt", "\x81\x5C\\x.txt"},
      {"plain/ascii.txt", "plain\\ascii.txt"},
      // é, Cyrillic а and the division slash, all in 936
      {"caf\xC3\xA9 \xD0\xB0\xE2\x88\x95.txt", "caf\xA8\xA6 \xA7\xD1\xA8\x4D.txt"},
  };
  ScratchFolder scratch("utf8");
  std::vector<zip_test::RawEntry> entries;
  for (const Utf8Name& n : names) entries.push_back({n.utf8, n.ansi, 8, 0x800});
  // Without the flag, the same bytes are taken as 936 as they are.
  entries.push_back({"\xCE\xC4.txt", "gbk"});
  std::string archive = scratch / "a.zip";
  WriteFileBytes(archive, zip_test::BuildArchive(entries));
  ASSERT_TRUE(CUnzipper::ExtractArchive(archive.c_str(), (scratch / "t").c_str()));
  for (const Utf8Name& n : names) {
    EXPECT_EQ(ReadFileBytes(scratch / "t\\" + n.ansi), n.ansi) << n.ansi;
  }
  EXPECT_EQ(ReadFileBytes(scratch / "t\\\xCE\xC4.txt"), "gbk");

  CUnzipper unzipper(archive.c_str());
  UnzipEntryInfo info;
  ASSERT_TRUE(unzipper.GetEntryInfo(0, info));
  EXPECT_STREQ(info.entryName, names[0].ansi);
  ASSERT_TRUE(unzipper.GoToEntry(names[1].ansi));
  ASSERT_TRUE(unzipper.GetEntryInfo(info));
  EXPECT_STREQ(info.entryName, names[1].ansi);
  ASSERT_TRUE(unzipper.GoToEntry("\xCB\xB5\xC3\xF7.TXT", true));  // 说明.TXT, bare
  ASSERT_TRUE(unzipper.GetEntryInfo(info));
  EXPECT_STREQ(info.entryName, names[0].ansi);
}

TEST(UnzipperHostile, Utf8NamesTheCodePageCannotHoldAreRefused) {
  const char* names[] = {
      "\xF0\x9F\x98\x80.txt",  // an emoji
      "a\xE2\x81\x84..\xE2\x81\x84"
      "evil.txt",          // fraction slashes: "/" only by best fit
      "\xED\x95\x9C.txt",  // Hangul
      "\xFF\xFE.txt",      // not UTF-8 at all
      "\xC0\xAF..\xC0\xAF"
      "evil.txt",          // overlong "/"
      "half\xE6\x96.txt",  // a cut sequence
  };
  for (const char* name : names) {
    SCOPED_TRACE(name);
    ScratchFolder scratch("utf8bad");
    ExpectStopsWith(scratch, zip_test::BuildArchive({kFirst, {name, "x", 8, 0x800}, kAfter}),
                    static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
    EXPECT_EQ(Listing(scratch / "t"), std::vector<std::string>{"first.txt"});
    EXPECT_FALSE(FileExists(scratch / "evil.txt"));
  }
}

TEST(UnzipperHostile, RecordsSharingOneEntrysDataAreRefused) {
  // One small entry of zeros, listed a hundred times: hundreds of times the archive's size.
  ScratchFolder scratch("overlap");
  zip_test::ZipBuilder z;
  const zip_test::RawEntry bomb = {"zeros.bin", std::string(200000, '\0')};
  z.AddCentral(kFirst, z.AddLocal(kFirst));
  const uint32_t shared = z.AddLocal(bomb);
  for (int i = 0; i < 100; ++i) z.AddCentral(bomb, shared);
  z.AddCentral(kAfter, z.AddLocal(kAfter));
  ExpectStopsWith(scratch, z.Finish(), kErrorInvalidData);
  // Not even the first of them: each shares its data with the others.
  EXPECT_EQ(Listing(scratch / "t"), std::vector<std::string>{"first.txt"});

  CUnzipper unzipper((scratch / "a.zip").c_str());
  for (int32_t index : {1, 2, 100}) {
    EXPECT_FALSE(unzipper.ExtractEntry(index, (scratch / "one").c_str())) << index;
    EXPECT_EQ(GetLastError(), kErrorInvalidData);
  }
  EXPECT_TRUE(unzipper.ExtractEntry(101, (scratch / "one").c_str()));
  EXPECT_EQ(Listing(scratch / "one"), std::vector<std::string>{"after.txt"});
}

TEST(UnzipperHostile, EntryHiddenInsideAnotherIsRefused) {
  // A stored entry whose data holds a whole second entry, local header and all, with a
  // central record pointing into the middle of the first.
  ScratchFolder scratch("nested");
  const zip_test::RawEntry inner = {"inner.bin", std::string(50000, 'i')};
  const std::string prefix = "some bytes before the hidden entry";
  const zip_test::RawEntry outer = {"outer.bin", prefix + zip_test::ZipBuilder::LocalPiece(inner),
                                    0};
  zip_test::ZipBuilder z;
  z.AddCentral(kFirst, z.AddLocal(kFirst));
  const uint32_t at = z.AddLocal(outer);
  z.AddCentral(outer, at);
  z.AddCentral(inner, at + 30 + static_cast<uint32_t>(outer.name.size() + prefix.size()));
  z.AddCentral(kAfter, z.AddLocal(kAfter));
  ExpectStopsWith(scratch, z.Finish(), kErrorInvalidData);
  EXPECT_EQ(Listing(scratch / "t"), std::vector<std::string>{"first.txt"});

  // The hidden entry on its own is sound: minizip finds it where its record points.
  CUnzipper unzipper((scratch / "a.zip").c_str());
  EXPECT_FALSE(unzipper.ExtractEntry(2, (scratch / "one").c_str()));
  EXPECT_EQ(GetLastError(), kErrorInvalidData);
  EXPECT_FALSE(FileExists(scratch / "one\\inner.bin"));
}

TEST(UnzipperHostile, RecordsInAnotherOrderThanTheDataExtract) {
  // Adjacent spans and records listed backwards share nothing.
  ScratchFolder scratch("order");
  const std::vector<zip_test::RawEntry> entries = {{"a.txt", "alpha"},
                                                   {"b\\", "", 0, 0, FILE_ATTRIBUTE_DIRECTORY},
                                                   {"b\\c.bin", zip_test::NoiseBytes(5000), 0},
                                                   {"d.txt", ""}};
  zip_test::ZipBuilder z;
  std::vector<uint32_t> at;
  for (const zip_test::RawEntry& e : entries) at.push_back(z.AddLocal(e));
  for (size_t i = entries.size(); i-- > 0;) z.AddCentral(entries[i], at[i]);
  std::string archive = scratch / "a.zip";
  WriteFileBytes(archive, z.Finish());
  ASSERT_TRUE(CUnzipper::ExtractArchive(archive.c_str(), (scratch / "t").c_str()));
  EXPECT_EQ(Listing(scratch / "t"),
            (std::vector<std::string>{"a.txt", "b\\", "b\\c.bin", "d.txt"}));
  EXPECT_EQ(ReadFileBytes(scratch / "t\\b\\c.bin"), entries[2].data);
}

}  // namespace
