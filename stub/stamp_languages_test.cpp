// Stamping stubs that carry their version resource in several languages (mingw-built
// fixtures, and copies of the stub given more leaves), checked leaf by leaf with our walker
// and through the version service (our layer natively, version.dll under Wine).
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/pe/version_block.h"
#include "platform/win32.h"
#include "stub/stamp_version.h"
#include "stub/stamp_version_block.h"
#include "platform/pe/version_block_builder_test.h"
#include "stub/version_fields.h"
#include "stub/version_files_test.h"
#include "stub/version_readback_test.h"
#include "tests/support/test_support.h"

namespace {

using namespace version_test;
using testing_support::ReadFileBytes;
using testing_support::ScratchFolder;

typedef std::map<uint16_t, std::vector<uint8_t>> Leaves;

// Every string of every table of a block, "table/key" -> text, read with our walker.
std::map<std::string, std::string> StringsOf(const std::vector<uint8_t>& leaf) {
  std::map<std::string, std::string> strings;
  pe::VersionBlock block(leaf.data(), leaf.size());
  for (const pe::VersionNode& table : StringTables(block)) {
    const std::string tableKey = KeyOf(block, table);
    pe::VersionNode s;
    for (bool more = block.FirstChild(table, &s); more; more = block.NextChild(table, s, &s)) {
      const std::string key = KeyOf(block, s);
      VersionString value;
      FindTableString(block, table, key.c_str(), &value);
      strings[tableKey + "/" + key] = Narrow(ReadVersionString(block, value));
    }
  }
  return strings;
}

// dwFileVersionMS, dwFileVersionLS, dwProductVersionMS, dwProductVersionLS
std::vector<uint32_t> NumbersOf(const std::vector<uint8_t>& leaf) {
  pe::VersionBlock block(leaf.data(), leaf.size());
  size_t fixed = 0;
  if (!FixedPartOffset(block, &fixed)) return {};
  return {block.Dword(fixed + 8), block.Dword(fixed + 12), block.Dword(fixed + 16),
          block.Dword(fixed + 20)};
}

// Every leaf of `after` is the leaf of `before` with the numbers and the two version
// strings of every table stamped, and nothing else changed: no leaf added or lost, none
// grown or shrunk, every other string as it was.
void ExpectEveryLeafStamped(const Leaves& before, const Leaves& after, const std::string& text,
                            uint32_t ms, uint32_t ls) {
  ASSERT_EQ(after.size(), before.size());
  for (const auto& old : before) {
    SCOPED_TRACE(old.first);
    ASSERT_EQ(after.count(old.first), 1u);
    const std::vector<uint8_t>& leaf = after.at(old.first);
    EXPECT_EQ(leaf.size(), old.second.size());
    if (!NumbersOf(old.second).empty()) {
      EXPECT_EQ(NumbersOf(leaf), (std::vector<uint32_t>{ms, ls, ms, ls}));
    }
    std::map<std::string, std::string> expected = StringsOf(old.second);
    ASSERT_FALSE(expected.empty());
    for (auto& entry : expected) {
      const std::string key = entry.first.substr(entry.first.find('/') + 1);
      if (key == "FileVersion" || key == "ProductVersion") entry.second = text;
    }
    EXPECT_EQ(StringsOf(leaf), expected);
  }
}

// What the version service reads from a file: the fixed file version, the first
// translation's language and its FileVersion.
Reported Read(const std::string& path) { return Report(path, {"FileVersion"}); }

std::string FileVersionOf(const Reported& reported) {
  const auto found = reported.strings.find("FileVersion");
  return found == reported.strings.end() ? "" : found->second;
}

struct FixtureCase {
  const char* name;
  const char* fixture;
  std::vector<uint16_t> languages;
  uint16_t readByTheService;  // with a zh-CN UI
};

const FixtureCase kFixtureCases[] = {
    {"ChineseAndEnglish", "stub_lang_1033.exe", {0x0409, 0x0804}, 0x0804},
    {"ChineseAndNeutral", "stub_lang_neutral.exe", {0x0000, 0x0804}, 0x0000},
};

class StampLanguagesTest : public ::testing::TestWithParam<FixtureCase> {};

TEST_P(StampLanguagesTest, EveryLanguageTakesTheVersion) {
  const FixtureCase& c = GetParam();
  ScratchFolder scratch("sl");
  const std::string stub = CopyOfStub(scratch, "Mirekast.exe", Fixture(c.fixture));
  const Leaves before = VersionLeaves(stub);
  std::vector<uint16_t> languages;
  for (const auto& leaf : before) languages.push_back(leaf.first);
  ASSERT_EQ(languages, c.languages);
  EXPECT_EQ(Read(stub).language, c.readByTheService);

  ASSERT_TRUE(StampVersion(stub.c_str(), "2.3.0.1"));
  ExpectEveryLeafStamped(before, VersionLeaves(stub), "2.3.0.1", 0x00020003, 0x00000001);
  const Reported now = Read(stub);
  EXPECT_EQ(now.language, c.readByTheService);
  EXPECT_EQ(FileVersionOf(now), "2.3.0.1");
  EXPECT_EQ(now.fileMS, 0x00020003u);

  // A second run finds the same leaves and the room the first one left.
  ASSERT_TRUE(StampVersion(stub.c_str(), "1.2"));
  ExpectEveryLeafStamped(before, VersionLeaves(stub), "1.2", 0x00010002, 0);
  EXPECT_EQ(FileVersionOf(Read(stub)), "1.2");
}

INSTANTIATE_TEST_SUITE_P(Fixtures, StampLanguagesTest, ::testing::ValuesIn(kFixtureCases),
                         [](const ::testing::TestParamInfo<FixtureCase>& i) {
                           return i.param.name;
                         });

// The Chinese leaf has room for 7 characters, the English one for 9: a text of 8 fits one
// and not the other, and then nothing at all is written.
TEST(StampLanguages, OneLeafWithoutRoomLeavesTheStubAsItWas) {
  ScratchFolder scratch("sl");
  const std::string stub = CopyOfStub(scratch, "Mirekast.exe", Fixture("stub_lang_1033.exe"));
  const std::string before = ReadFileBytes(stub);
  EXPECT_FALSE(StampVersion(stub.c_str(), "2.3.0.15"));
  EXPECT_TRUE(ReadFileBytes(stub) == before) << "the stub changed";
}

// Leaves that cannot take the version beside one that can: the run is refused whole.
struct RefusalCase {
  const char* name;
  std::vector<uint8_t> (*make)();
};

const RefusalCase kRefusalCases[] = {
    {"TableWithoutProductVersion",
     [] {
       return Build(Root(FixedPart(0x00010001, 1, 0x00010001, 1),
                         {StringFileInfo({Table("040904b0", {Text("FileVersion", "1.1.0.100")})}),
                          VarFileInfo({Translation(0x0409, 0x04B0)})}));
     }},
    {"SecondTableTooShort",
     [] {
       return Build(Root(FixedPart(0x00010001, 1, 0x00010001, 1),
                         {StringFileInfo({Table("040904b0", {Text("FileVersion", "1.1.0.100"),
                                                             Text("ProductVersion", "1.1.0.100")}),
                                          Table("040904e4", {Text("FileVersion", "1.1"),
                                                             Text("ProductVersion", "1.1")})}),
                          VarFileInfo({Translation(0x0409, 0x04B0)})}));
     }},
    {"NoStringTable",
     [] {
       return Build(Root(FixedPart(0x00010001, 1, 0x00010001, 1),
                         {VarFileInfo({Translation(0x0409, 0x04B0)})}));
     }},
    {"NotAVersionBlock", [] { return std::vector<uint8_t>(64, 0x5A); }},
};

class StampLanguagesRefusalTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(StampLanguagesRefusalTest, NothingIsWritten) {
  ScratchFolder scratch("sl");
  const std::string stub = CopyOfStub(scratch);
  PutVersionResource(stub, 0x0409, GetParam().make());
  const std::string before = ReadFileBytes(stub);
  EXPECT_FALSE(StampVersion(stub.c_str(), "2.3.0.1"));
  EXPECT_TRUE(ReadFileBytes(stub) == before) << "the stub changed";
}

INSTANTIATE_TEST_SUITE_P(Leaves, StampLanguagesRefusalTest, ::testing::ValuesIn(kRefusalCases),
                         [](const ::testing::TestParamInfo<RefusalCase>& i) {
                           return i.param.name;
                         });

// With one version resource the stamping is what it has always been: the block stamped in
// its first translation's table and written as that language's resource, the rest of the
// file as the resource update lays it out. Built here the long way, the two files agree
// byte for byte.
TEST(StampLanguages, OneLeafIsStampedAsTheOnlyBlock) {
  for (const char* fixture : {"stub_reloc.exe", "stub_noreloc.exe", "stub_debug.exe"}) {
    SCOPED_TRACE(fixture);
    ScratchFolder scratch("sl");
    const std::string stub = CopyOfStub(scratch, "Mirekast.exe", Fixture(fixture));
    const std::string expected = scratch / "expected.exe";
    testing_support::WriteFileBytes(expected, ReadFileBytes(stub));
    std::vector<uint8_t> block = VersionLeaves(stub).at(0x0804);
    uint16_t language = 0;
    ASSERT_TRUE(StampVersionBlock(block.data(), block.size(), "2.3.0.1", &language));
    ASSERT_EQ(language, 0x0804);
    PutVersionResource(expected, 0x0804, block);

    ASSERT_TRUE(StampVersion(stub.c_str(), "2.3.0.1"));
    EXPECT_TRUE(ReadFileBytes(stub) == ReadFileBytes(expected)) << "the stubs differ";
  }
}

}  // namespace
