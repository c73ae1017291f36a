// Stamping real stub files, checked through the version service (version.dll under Wine)
// and by reading the resources back with platform/pe.
#include "stub/stamp_version.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/pe/version_block.h"
#include "platform/win32.h"
#include "stub/stamp_text_cases_test.h"
#include "platform/pe/version_block_builder_test.h"
#include "stub/version_fields.h"
#include "stub/version_files_test.h"
#include "stub/version_readback_test.h"
#include "tests/support/test_support.h"

namespace {

using namespace version_test;
using testing_support::ReadFileBytes;
using testing_support::ScratchFolder;

// The fixture's string table.
const char kTable[] = "080404b0";

// The keys of the fixture's string table, read with our walker.
std::vector<std::string> TableKeys(const std::vector<uint8_t>& resource) {
  std::vector<std::string> keys;
  pe::VersionBlock block(resource.data(), resource.size());
  pe::VersionNode table, s;
  if (!block.Find("\\StringFileInfo\\080404b0", &table)) return keys;
  for (bool more = block.FirstChild(table, &s); more; more = block.NextChild(table, s, &s)) {
    keys.push_back(KeyOf(block, s));
  }
  return keys;
}

const VersionTranslation kChinese = {0x0804, 0x04B0};

// Wine run by root opens read-only files for writing all the same; Windows (and our layer)
// refuse. Where the platform does not refuse, a read-only target tells nothing.
bool ReadOnlyIsEnforced(const std::string& path) {
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return true;
  CloseHandle(h);
  return false;
}

class StampFileTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(StampFileTest, TheVersionServiceReportsTheStampedVersion) {
  const TextCase& c = GetParam();
  ScratchFolder scratch("sv");
  const std::string stub = CopyOfStub(scratch);
  const std::string before = ReadFileBytes(stub);
  const std::vector<uint8_t> original = StubBlock();
  const std::vector<std::string> keys = TableKeys(original);
  const Reported old = Report(stub, keys, kTable);
  ASSERT_TRUE(old.read);
  ASSERT_EQ(old.strings.at("FileVersion"), "1.1.0.1");

  ASSERT_EQ(StampVersion(stub.c_str(), c.text), c.stamped);
  if (!c.stamped) {
    EXPECT_TRUE(ReadFileBytes(stub) == before) << "the stub changed";
    return;
  }
  const Reported now = Report(stub, keys, kTable);
  ASSERT_TRUE(now.read);
  EXPECT_EQ(now.fileMS, c.ms);
  EXPECT_EQ(now.fileLS, c.ls);
  EXPECT_EQ(now.productMS, c.ms);
  EXPECT_EQ(now.productLS, c.ls);
  for (const std::string& key : keys) {
    const bool version = key == "FileVersion" || key == "ProductVersion";
    EXPECT_EQ(now.strings.at(key), version ? std::string(c.text) : old.strings.at(key)) << key;
  }
  // One version resource, in its language, exactly as long as before.
  const auto leaves = VersionLeaves(stub);
  ASSERT_EQ(leaves.size(), 1u);
  ASSERT_EQ(leaves.count(0x0804), 1u);
  EXPECT_EQ(leaves.at(0x0804).size(), original.size());
}

INSTANTIATE_TEST_SUITE_P(Texts, StampFileTest, ::testing::ValuesIn(FixtureTextCases()),
                         [](const ::testing::TestParamInfo<TextCase>& i) { return i.param.name; });

TEST(StampVersion, SecondRunUsesTheSpaceTheFirstLeft) {
  ScratchFolder scratch("sv");
  const std::string stub = CopyOfStub(scratch);
  ASSERT_TRUE(StampVersion(stub.c_str(), "1.2.3"));
  ASSERT_TRUE(StampVersion(stub.c_str(), "2.3.0.1"));
  const Reported now = Report(stub, {"FileVersion", "ProductVersion"}, kTable);
  EXPECT_EQ(now.strings.at("FileVersion"), "2.3.0.1");
  EXPECT_EQ(now.strings.at("ProductVersion"), "2.3.0.1");
  EXPECT_EQ(now.fileMS, 0x00020003u);
  EXPECT_FALSE(StampVersion(stub.c_str(), "2.3.0.15"));
}

// A version resource stored under another language than its first translation. The
// stamped block goes in as the translation's language; where the loader would still read
// the stored one first (a language-neutral one, which it takes before any language), that
// one is replaced by the stamped block too. Every other leaf stays as it was.
struct StoredCase {
  const char* name;
  uint16_t storedAs;
  std::vector<uint16_t> stamped;  // the languages that then hold the stamped block
  std::vector<uint16_t> kept;     // and those that still hold the stored one
};

const StoredCase kStoredCases[] = {
    {"OtherLanguageGainsOneBesideIt", 0x0409, {0x0804}, {0x0409}},
    {"LanguageNeutralCarriesTheNewVersion", 0x0000, {0x0000, 0x0804}, {}},
};

bool Holds(const std::vector<uint16_t>& languages, uint16_t language) {
  return std::find(languages.begin(), languages.end(), language) != languages.end();
}

class StampStoredTest : public ::testing::TestWithParam<StoredCase> {};

TEST_P(StampStoredTest, TheVersionServiceReadsTheStampedBlock) {
  const StoredCase& c = GetParam();
  ScratchFolder scratch("sv");
  const std::string stub = CopyOfStub(scratch);
  const std::vector<uint8_t> original = StubBlock();
  PutVersionResource(stub, 0x0804, {});
  PutVersionResource(stub, c.storedAs, original);
  ASSERT_TRUE(StampVersion(stub.c_str(), "2.3.0.1"));
  const auto leaves = VersionLeaves(stub);
  EXPECT_EQ(leaves.size(), c.stamped.size() + c.kept.size());
  for (const auto& leaf : leaves) {
    SCOPED_TRACE(leaf.first);
    if (Holds(c.kept, leaf.first)) {
      EXPECT_EQ(leaf.second, original);
      continue;
    }
    ASSERT_TRUE(Holds(c.stamped, leaf.first));
    EXPECT_EQ(leaf.second.size(), original.size());
    EXPECT_EQ(StringOf(leaf.second, kChinese, "FileVersion"), "2.3.0.1");
    EXPECT_EQ(StringOf(leaf.second, kChinese, "ProductVersion"), "2.3.0.1");
  }
  const Reported now = Report(stub, {"FileVersion", "ProductVersion"}, kTable);
  EXPECT_EQ(now.strings.at("FileVersion"), "2.3.0.1");
  EXPECT_EQ(now.strings.at("ProductVersion"), "2.3.0.1");
  EXPECT_EQ(now.fileMS, 0x00020003u);
  EXPECT_EQ(now.productMS, 0x00020003u);
}

INSTANTIATE_TEST_SUITE_P(Stored, StampStoredTest, ::testing::ValuesIn(kStoredCases),
                         [](const ::testing::TestParamInfo<StoredCase>& i) {
                           return i.param.name;
                         });

// A version resource of a language the loader prefers over the translation's: the stamped
// block is added in the translation's language, and, since the loader would still read the
// old one, once more as the neutral one, which it reads first.
TEST(StampVersion, PreferredOtherLanguageGetsTheStampedBlockAsTheNeutralOne) {
  ScratchFolder scratch("sv");
  const std::string stub = CopyOfStub(scratch);
  const std::vector<uint8_t> german =
      Build(Root(FixedPart(0x00010001, 1, 0x00010001, 1),
                 {StringFileInfo({Table("040704b0", {Text("FileVersion", "1.1.0.1"),
                                                     Text("ProductVersion", "1.1.0.1")})}),
                  VarFileInfo({Translation(0x0407, 0x04B0)})}));
  PutVersionResource(stub, 0x0804, {});
  PutVersionResource(stub, 0x0409, german);
  ASSERT_TRUE(StampVersion(stub.c_str(), "2.3.0.1"));
  const auto leaves = VersionLeaves(stub);
  ASSERT_EQ(leaves.size(), 3u);
  EXPECT_EQ(leaves.at(0x0409), german);
  EXPECT_EQ(leaves.at(0x0407), leaves.at(0x0000));
  const Reported now = Report(stub, {"FileVersion"}, "040704b0");
  ASSERT_TRUE(now.read);
  ASSERT_EQ(now.strings.count("FileVersion"), 1u);
  EXPECT_EQ(now.strings.at("FileVersion"), "2.3.0.1");
}

// Irregular blocks inside a real stub: what the format allows is stamped, the rest refused
// with the stub unchanged.
struct BlockCase {
  const char* name;
  bool stamped;
  std::vector<uint8_t> (*make)();
};

std::vector<uint8_t> Strings(const char* tableKey) {
  return Build(Root(FixedPart(0x00010001, 1, 0x00010001, 1),
                    {VarFileInfo({Translation(0x0804, 0x04B0)}),
                     StringFileInfo({Table(tableKey, {Text("FileVersion", "1.1.0.1"),
                                                      Text("ProductVersion", "1.1.0.1")})})}));
}

const BlockCase kBlockCases[] = {
    {"UpperCaseKeyVarFileInfoFirst", true, [] { return Strings("080404B0"); }},
    {"NoFixedPart", true,
     [] {
       return Build(
           Root({}, {StringFileInfo({Table("080404b0", {Text("FileVersion", "1.1.0.1"),
                                                        Text("ProductVersion", "1.1.0.1")})}),
                     VarFileInfo({Translation(0x0804, 0x04B0)})}));
     }},
    {"NoTranslation", false,
     [] {
       return Build(
           Root(FixedPart(0, 0, 0, 0),
                {StringFileInfo({Table("080404b0", {Text("FileVersion", "1.1.0.1"),
                                                    Text("ProductVersion", "1.1.0.1")})})}));
     }},
    {"NoProductVersion", false,
     [] {
       return Build(Root(FixedPart(0, 0, 0, 0),
                         {StringFileInfo({Table("080404b0", {Text("FileVersion", "1.1.0.1")})}),
                          VarFileInfo({Translation(0x0804, 0x04B0)})}));
     }},
};

class StampBlockFileTest : public ::testing::TestWithParam<BlockCase> {};

TEST_P(StampBlockFileTest, StampsWhatTheFormatAllows) {
  const BlockCase& c = GetParam();
  ScratchFolder scratch("sv");
  const std::string stub = CopyOfStub(scratch);
  PutVersionResource(stub, 0x0804, c.make());
  const std::string before = ReadFileBytes(stub);
  ASSERT_EQ(StampVersion(stub.c_str(), "2.3.0.1"), c.stamped);
  if (!c.stamped) {
    EXPECT_TRUE(ReadFileBytes(stub) == before) << "the stub changed";
    return;
  }
  const Reported now = Report(stub, {"FileVersion", "ProductVersion"}, kTable);
  EXPECT_EQ(now.strings.at("FileVersion"), "2.3.0.1");
  EXPECT_EQ(now.strings.at("ProductVersion"), "2.3.0.1");
}

INSTANTIATE_TEST_SUITE_P(Blocks, StampBlockFileTest, ::testing::ValuesIn(kBlockCases),
                         [](const ::testing::TestParamInfo<BlockCase>& i) { return i.param.name; });

TEST(StampVersion, TargetsThatCannotBeStampedStayAsTheyAre) {
  ScratchFolder scratch("sv");
  EXPECT_FALSE(StampVersion((scratch / "missing.exe").c_str(), "2.3.0.1"));
  EXPECT_FALSE(StampVersion(nullptr, "2.3.0.1"));

  testing_support::WriteFileBytes(scratch / "text.exe", "not a program");
  EXPECT_FALSE(StampVersion((scratch / "text.exe").c_str(), "2.3.0.1"));
  EXPECT_EQ(ReadFileBytes(scratch / "text.exe"), "not a program");

  const std::string bare = CopyOfStub(scratch, "bare.exe");
  PutVersionResource(bare, 0x0804, {});
  const std::string bareBytes = ReadFileBytes(bare);
  EXPECT_FALSE(StampVersion(bare.c_str(), "2.3.0.1"));
  EXPECT_TRUE(ReadFileBytes(bare) == bareBytes) << "the stub changed";

  const std::string locked = CopyOfStub(scratch, "locked.exe");
  const std::string lockedBytes = ReadFileBytes(locked);
  testing_support::SetReadOnly(locked, true);
  if (ReadOnlyIsEnforced(locked)) {
    EXPECT_FALSE(StampVersion(locked.c_str(), "2.3.0.1"));
    EXPECT_TRUE(ReadFileBytes(locked) == lockedBytes) << "the stub changed";
  }
  testing_support::SetReadOnly(locked, false);
}

}  // namespace
