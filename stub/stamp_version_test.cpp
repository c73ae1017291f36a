// Stamping real stub files, checked through the version service (version.dll under Wine)
// and by reading the resources back with platform/pe.
#include "stub/stamp_version.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/win32.h"
#include "stub/version_block.h"
#include "stub/version_block_builder_test.h"
#include "stub/version_fields.h"
#include "stub/version_files_test.h"
#include "tests/support/test_support.h"

namespace {

using namespace version_test;
using testing_support::ReadFileBytes;
using testing_support::ScratchFolder;

// What the version service reports for a file.
struct Reported {
  bool read = false;
  DWORD fileMS = 0, fileLS = 0, productMS = 0, productLS = 0;
  std::map<std::string, std::string> strings;  // the 080404b0 table, by key
};

Reported Report(const std::string& path, const std::vector<std::string>& keys) {
  Reported r;
  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &handle);
  std::vector<BYTE> buffer(size);
  if (size == 0 || !GetFileVersionInfoA(path.c_str(), 0, size, buffer.data())) return r;
  LPVOID p = nullptr;
  UINT length = 0;
  if (VerQueryValueA(buffer.data(), "\\", &p, &length) && length >= sizeof(VS_FIXEDFILEINFO)) {
    const VS_FIXEDFILEINFO* info = static_cast<const VS_FIXEDFILEINFO*>(p);
    r.fileMS = info->dwFileVersionMS;
    r.fileLS = info->dwFileVersionLS;
    r.productMS = info->dwProductVersionMS;
    r.productLS = info->dwProductVersionLS;
  }
  for (const std::string& key : keys) {
    if (VerQueryValueA(buffer.data(), ("\\StringFileInfo\\080404b0\\" + key).c_str(), &p, &length)) {
      r.strings[key] = static_cast<const char*>(p);
    }
  }
  r.read = true;
  return r;
}

// The keys of the fixture's string table, read with our walker.
std::vector<std::string> TableKeys(const std::vector<uint8_t>& resource) {
  std::vector<std::string> keys;
  VersionBlock block(resource.data(), resource.size());
  VersionNode table, s;
  if (!block.Find("\\StringFileInfo\\080404b0", &table)) return keys;
  for (bool more = block.FirstChild(table, &s); more; more = block.NextChild(table, s, &s)) {
    std::string key;
    for (size_t i = 0; i < s.keyUnits; ++i) key += static_cast<char>(block.Word(s.key + 2 * i));
    keys.push_back(key);
  }
  return keys;
}

// A string of the 080404b0 table of a resource, read with our walker.
std::string StringOfLeaf(const std::vector<uint8_t>& resource, const char* key) {
  VersionBlock block(resource.data(), resource.size());
  VersionString s;
  if (!FindVersionString(block, VersionTranslation{0x0804, 0x04B0}, key, &s)) return "<missing>";
  const std::u16string text = ReadVersionString(block, s);
  return std::string(text.begin(), text.end());
}

// Wine run by root opens read-only files for writing all the same; Windows (and our layer)
// refuse. Where the platform does not refuse, a read-only target tells nothing.
bool ReadOnlyIsEnforced(const std::string& path) {
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return true;
  CloseHandle(h);
  return false;
}

struct FileCase {
  const char* name;
  const char* text;
  bool stamped;
  DWORD ms;
  DWORD ls;
};

const FileCase kFileCases[] = {
    {"TooLong", "2.3.0.15", false, 0, 0},
    {"SameLength", "2.3.0.1", true, 0x00020003, 0x00000001},
    {"TwoParts", "1.2", true, 0x00010002, 0},
    {"LowSixteenBits", "65537", true, 0x00010000, 0},
    {"Empty", "", true, 0, 0},
};

class StampFileTest : public ::testing::TestWithParam<FileCase> {};

TEST_P(StampFileTest, TheVersionServiceReportsTheStampedVersion) {
  const FileCase& c = GetParam();
  ScratchFolder scratch("sv");
  const std::string stub = CopyOfStub(scratch);
  const std::string before = ReadFileBytes(stub);
  const std::vector<uint8_t> original = StubBlock();
  const std::vector<std::string> keys = TableKeys(original);
  const Reported old = Report(stub, keys);
  ASSERT_TRUE(old.read);
  ASSERT_EQ(old.strings.at("FileVersion"), "1.1.0.1");

  ASSERT_EQ(StampVersion(stub.c_str(), c.text), c.stamped);
  if (!c.stamped) {
    EXPECT_TRUE(ReadFileBytes(stub) == before) << "the stub changed";
    return;
  }
  const Reported now = Report(stub, keys);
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

INSTANTIATE_TEST_SUITE_P(Texts, StampFileTest, ::testing::ValuesIn(kFileCases),
                         [](const ::testing::TestParamInfo<FileCase>& i) { return i.param.name; });

TEST(StampVersion, SecondRunUsesTheSpaceTheFirstLeft) {
  ScratchFolder scratch("sv");
  const std::string stub = CopyOfStub(scratch);
  ASSERT_TRUE(StampVersion(stub.c_str(), "1.2.3"));
  ASSERT_TRUE(StampVersion(stub.c_str(), "2.3.0.1"));
  const Reported now = Report(stub, {"FileVersion", "ProductVersion"});
  EXPECT_EQ(now.strings.at("FileVersion"), "2.3.0.1");
  EXPECT_EQ(now.strings.at("ProductVersion"), "2.3.0.1");
  EXPECT_EQ(now.fileMS, 0x00020003u);
  EXPECT_FALSE(StampVersion(stub.c_str(), "2.3.0.15"));
}

// A version resource stored under another language than its first translation: the
// stamped one is added in the translation's language, and the old one stays beside it.
TEST(StampVersion, ResourceOfAnotherLanguageGainsOneBesideIt) {
  ScratchFolder scratch("sv");
  const std::string stub = CopyOfStub(scratch);
  const std::vector<uint8_t> original = StubBlock();
  PutVersionResource(stub, 0x0804, {});
  PutVersionResource(stub, 0x0409, original);
  ASSERT_TRUE(StampVersion(stub.c_str(), "2.3.0.1"));
  const auto leaves = VersionLeaves(stub);
  ASSERT_EQ(leaves.size(), 2u);
  EXPECT_EQ(leaves.at(0x0409), original);
  EXPECT_EQ(StringOfLeaf(leaves.at(0x0804), "FileVersion"), "2.3.0.1");
  EXPECT_EQ(Report(stub, {"FileVersion"}).strings.at("FileVersion"), "2.3.0.1");
}

// The loader takes a language-neutral version resource before any other: it is the one
// that must carry the new version.
TEST(StampVersion, LanguageNeutralResourceCarriesTheNewVersion) {
  ScratchFolder scratch("sv");
  const std::string stub = CopyOfStub(scratch);
  const std::vector<uint8_t> original = StubBlock();
  PutVersionResource(stub, 0x0804, {});
  PutVersionResource(stub, 0x0000, original);
  ASSERT_TRUE(StampVersion(stub.c_str(), "2.3.0.1"));
  const auto leaves = VersionLeaves(stub);
  ASSERT_EQ(leaves.count(0x0000), 1u);
  EXPECT_EQ(StringOfLeaf(leaves.at(0x0000), "ProductVersion"), "2.3.0.1");
  const Reported now = Report(stub, {"FileVersion", "ProductVersion"});
  EXPECT_EQ(now.strings.at("ProductVersion"), "2.3.0.1");
  EXPECT_EQ(now.productMS, 0x00020003u);
}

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
  DWORD handle = 0;
  std::vector<BYTE> buffer(GetFileVersionInfoSizeA(stub.c_str(), &handle));
  ASSERT_FALSE(buffer.empty());
  ASSERT_TRUE(GetFileVersionInfoA(stub.c_str(), 0, static_cast<DWORD>(buffer.size()), buffer.data()));
  LPVOID p = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueA(buffer.data(), "\\StringFileInfo\\040704b0\\FileVersion", &p, &length));
  EXPECT_STREQ(static_cast<const char*>(p), "2.3.0.1");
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
       return Build(Root({}, {StringFileInfo({Table("080404b0", {Text("FileVersion", "1.1.0.1"),
                                                                 Text("ProductVersion", "1.1.0.1")})}),
                              VarFileInfo({Translation(0x0804, 0x04B0)})}));
     }},
    {"NoTranslation", false,
     [] {
       return Build(Root(FixedPart(0, 0, 0, 0),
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
  const Reported now = Report(stub, {"FileVersion", "ProductVersion"});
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
