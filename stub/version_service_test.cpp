// The version services as the stamping relies on them, in both builds: our layer natively,
// version.dll under Wine. Where they disagree, the layer is wrong.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/pe/version_block.h"
#include "platform/base/scoped_win32.h"
#include "platform/win32.h"
#include "platform/pe/version_block_builder_test.h"
#include "stub/version_fields.h"
#include "stub/version_files_test.h"
#include "stub/version_readback_test.h"
#include "tests/support/test_support.h"

namespace {

using namespace version_test;
using testing_support::ScratchFolder;

// The block, and the handle the size call leaves: 0, as Windows leaves it.
std::vector<BYTE> ReadBlock(const std::string& path) {
  DWORD handle = 7;
  std::vector<BYTE> block = ServiceBlock(path, &handle);
  EXPECT_EQ(handle, 0u);
  return block;
}

TEST(VersionService, HandsOutTheResourceAndItsValues) {
  const std::vector<uint8_t> resource = StubBlock();
  ASSERT_FALSE(resource.empty()) << StubFixture();
  const std::vector<BYTE> buffer = ReadBlock(StubFixture());
  // Windows may hand out more than the block (room for its conversions); the block itself
  // is the resource's bytes.
  ASSERT_GE(buffer.size(), resource.size());
  EXPECT_TRUE(std::equal(resource.begin(), resource.end(), buffer.begin()));

  const pe::VersionBlock block(buffer.data(), buffer.size());
  ASSERT_TRUE(block.valid());
  EXPECT_EQ(block.length(), resource.size());
  size_t fixed = 0;
  ASSERT_TRUE(FixedPartOffset(block, &fixed));
  Answer root = Ask(buffer, "\\");
  ASSERT_TRUE(root.found);
  EXPECT_EQ(root.pointer, buffer.data() + fixed);
  EXPECT_EQ(root.length, 52u);
  const VS_FIXEDFILEINFO* info = reinterpret_cast<const VS_FIXEDFILEINFO*>(root.pointer);
  EXPECT_EQ(info->dwFileVersionMS, 0x00010001u);
  EXPECT_EQ(info->dwFileVersionLS, 0x00000001u);

  pe::VersionNode translation;
  ASSERT_TRUE(block.Find("\\VarFileInfo\\Translation", &translation));
  Answer t = Ask(buffer, "\\VarFileInfo\\Translation");
  ASSERT_TRUE(t.found);
  EXPECT_EQ(t.pointer, buffer.data() + translation.value);
  EXPECT_EQ(t.length, 4u);
  EXPECT_EQ(*reinterpret_cast<const DWORD*>(t.pointer), 0x04B00804u);

  // Every string of the table, asked for in another letter case, as a byte string with the
  // text our walker reads; the byte count is the recorded units (zero included).
  pe::VersionNode table;
  ASSERT_TRUE(block.Find("\\StringFileInfo\\080404b0", &table));
  int strings = 0;
  pe::VersionNode s;
  for (bool more = block.FirstChild(table, &s); more; more = block.NextChild(table, s, &s)) {
    const std::string key = KeyOf(block, s);
    std::string upper = key;
    for (char& c : upper) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    const Answer a = Ask(buffer, ("\\StringFileInfo\\080404B0\\" + upper).c_str());
    ASSERT_TRUE(a.found) << key;
    VersionString value{s.value, pe::VersionBlock::LeafSpace(s) / 2};
    const std::u16string text = ReadVersionString(block, value);
    EXPECT_EQ(reinterpret_cast<const char*>(a.pointer), std::string(text.begin(), text.end()))
        << key;
    EXPECT_EQ(a.length, s.valueLength) << key;
    ++strings;
  }
  EXPECT_GE(strings, 2);
  EXPECT_STREQ(
      reinterpret_cast<const char*>(Ask(buffer, "\\StringFileInfo\\080404b0\\FileVersion").pointer),
      "1.1.0.1");

  const Answer missing = Ask(buffer, "\\StringFileInfo\\080404b0\\NoSuchValue");
  EXPECT_FALSE(missing.found);
  EXPECT_EQ(missing.error, static_cast<DWORD>(ERROR_RESOURCE_TYPE_NOT_FOUND));
  EXPECT_FALSE(Ask(buffer, "\\StringFileInfo\\080404b1\\FileVersion").found);
}

TEST(VersionService, TextValuesComeOutInTheAnsiCodePage) {
  ScratchFolder scratch("vs");
  const std::string stub = CopyOfStub(scratch);
  Node company = Text("CompanyName", "");
  company.value.clear();
  for (char16_t unit : std::u16string(u"\u7c73\u5170")) AppendWord(&company.value, unit);  // 米兰
  AppendWord(&company.value, 0);
  company.valueLength = 3;
  PutVersionResource(
      stub, 0x0804,
      Build(Root(FixedPart(0, 0, 0, 0), {StringFileInfo({Table("080404b0", {company})}),
                                         VarFileInfo({Translation(0x0804, 0x04B0)})})));
  const std::vector<BYTE> buffer = ReadBlock(stub);
  const Answer a = Ask(buffer, "\\StringFileInfo\\080404b0\\CompanyName");
  ASSERT_TRUE(a.found);
  EXPECT_STREQ(reinterpret_cast<const char*>(a.pointer), "\xc3\xd7\xc0\xbc");
  EXPECT_EQ(a.length, 5u);
}

TEST(VersionService, FailsAsWindowsDoes) {
  ScratchFolder scratch("vs");
  DWORD handle = 0;
  SetLastError(0);
  EXPECT_EQ(GetFileVersionInfoSizeA((scratch / "missing.exe").c_str(), &handle), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

  testing_support::WriteFileBytes(scratch / "text.exe", "not a program\r\n");
  SetLastError(0);
  EXPECT_EQ(GetFileVersionInfoSizeA((scratch / "text.exe").c_str(), &handle), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_DATA_NOT_FOUND));

  const std::string bare = CopyOfStub(scratch, "bare.exe");
  PutVersionResource(bare, 0x0804, {});
  ASSERT_TRUE(VersionLeaves(bare).empty());
  SetLastError(0);
  EXPECT_EQ(GetFileVersionInfoSizeA(bare.c_str(), &handle), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_DATA_NOT_FOUND));
  BYTE buffer[64];
  EXPECT_FALSE(GetFileVersionInfoA(bare.c_str(), 0, sizeof buffer, buffer));
}

// With version resources in several languages, the one read is the one the loader takes
// for a neutral request on a zh-CN machine.
struct LanguageCase {
  const char* name;
  std::vector<uint16_t> present;
  uint16_t read;
};

class VersionLanguageTest : public ::testing::TestWithParam<LanguageCase> {};

TEST_P(VersionLanguageTest, ReadsTheLanguageTheLoaderPicks) {
  const LanguageCase& c = GetParam();
  ScratchFolder scratch("vs");
  const std::string stub = CopyOfStub(scratch);
  PutVersionResource(stub, 0x0804, {});
  char text[16];
  for (uint16_t language : c.present) {
    snprintf(text, sizeof text, "%04x", language);
    PutVersionResource(stub, language,
                       Build(Root(FixedPart(language, 0, 0, 0),
                                  {StringFileInfo({Table("080404b0", {Text("FileVersion", text)})}),
                                   VarFileInfo({Translation(0x0804, 0x04B0)})})));
  }
  const std::vector<BYTE> buffer = ReadBlock(stub);
  const Answer a = Ask(buffer, "\\StringFileInfo\\080404b0\\FileVersion");
  ASSERT_TRUE(a.found);
  snprintf(text, sizeof text, "%04x", c.read);
  EXPECT_STREQ(reinterpret_cast<const char*>(a.pointer), text);
}

const LanguageCase kLanguageCases[] = {
    {"NeutralFirst", {0x0409, 0x0000, 0x0804}, 0x0000},
    {"UserLanguage", {0x0409, 0x0804, 0x0411}, 0x0804},
    {"EnglishBeforeOthers", {0x0407, 0x0409, 0x0411}, 0x0409},
    {"FirstOtherwise", {0x0411, 0x0407}, 0x0407},
    {"ChineseWithoutSublanguageBeforeEnglish", {0x0409, 0x0004}, 0x0004},
    {"TraditionalChineseIsAnotherLanguage", {0x0404, 0x0409}, 0x0409},
    {"EnglishWithoutSublanguageIsAnother", {0x0007, 0x0009}, 0x0007},
    {"EnglishBeforeEnglishWithoutSublanguage", {0x0009, 0x0409}, 0x0409},
    {"DefaultSublanguagesAreOthers", {0x0001, 0x0400, 0x0800}, 0x0001},
    {"UserLanguageBeforeChineseWithoutSublanguage", {0x0004, 0x0804}, 0x0804},
    {"NeutralBeforeUserLanguage", {0x0804, 0x0000}, 0x0000},
    {"OtherChineseAreOthers", {0x1004, 0x0c04}, 0x0c04},
};

INSTANTIATE_TEST_SUITE_P(Languages, VersionLanguageTest, ::testing::ValuesIn(kLanguageCases),
                         [](const ::testing::TestParamInfo<LanguageCase>& i) {
                           return i.param.name;
                         });

// The resources of an image read as data, as the stamping reads every language of its
// version resource.
BOOL CALLBACK Collect(HMODULE, LPCSTR, LPCSTR, WORD language, LONG_PTR context) {
  reinterpret_cast<std::vector<WORD>*>(context)->push_back(language);
  return TRUE;
}

BOOL CALLBACK TakeOne(HMODULE, LPCSTR, LPCSTR, WORD language, LONG_PTR context) {
  reinterpret_cast<std::vector<WORD>*>(context)->push_back(language);
  return FALSE;
}

// A module loaded as data, freed on every way out.
ScopedModuleHandle LoadAsData(const std::string& path) {
  return ScopedModuleHandle(LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE));
}

TEST(ResourcesAsData, ListsAndHandsOutEveryLanguage) {
  const std::string path = Fixture("stub_lang_1033.exe");
  const auto leaves = VersionLeaves(path);
  ASSERT_EQ(leaves.size(), 2u);
  const ScopedModuleHandle file = LoadAsData(path);
  ASSERT_NE(file.get(), nullptr);
  std::vector<WORD> languages;
  EXPECT_TRUE(EnumResourceLanguagesA(file.get(), RT_VERSION, MAKEINTRESOURCE(1), Collect,
                                     reinterpret_cast<LONG_PTR>(&languages)));
  EXPECT_EQ(languages, (std::vector<WORD>{0x0409, 0x0804}));
  // A callback that says stop ends the walk, and the call reports it.
  languages.clear();
  EXPECT_FALSE(EnumResourceLanguagesA(file.get(), RT_VERSION, MAKEINTRESOURCE(1), TakeOne,
                                      reinterpret_cast<LONG_PTR>(&languages)));
  EXPECT_EQ(languages, (std::vector<WORD>{0x0409}));

  for (const auto& leaf : leaves) {
    const HRSRC found = FindResourceExA(file.get(), RT_VERSION, MAKEINTRESOURCE(1), leaf.first);
    ASSERT_NE(found, nullptr);
    ASSERT_EQ(SizeofResource(file.get(), found), leaf.second.size());
    const BYTE* bytes = static_cast<const BYTE*>(LockResource(LoadResource(file.get(), found)));
    ASSERT_NE(bytes, nullptr);
    EXPECT_TRUE(std::equal(leaf.second.begin(), leaf.second.end(), bytes));
  }
  // Language 0 asks for the loader's choice: the user's language here.
  const HRSRC chosen = FindResourceExA(file.get(), RT_VERSION, MAKEINTRESOURCE(1), 0);
  ASSERT_NE(chosen, nullptr);
  EXPECT_EQ(SizeofResource(file.get(), chosen), leaves.at(0x0804).size());
}

struct AbsentCase {
  const char* name;
  const char* fixture;
  LPCSTR type;
  WORD resourceName;
  WORD language;
  DWORD error;
};

const AbsentCase kAbsentCases[] = {
    {"Language", "stub_lang_1033.exe", RT_VERSION, 1, 0x0407, ERROR_RESOURCE_LANG_NOT_FOUND},
    {"Name", "stub_lang_1033.exe", RT_VERSION, 2, 0x0804, ERROR_RESOURCE_NAME_NOT_FOUND},
    {"Type", "stub_lang_1033.exe", MAKEINTRESOURCE(99), 1, 0x0804, ERROR_RESOURCE_TYPE_NOT_FOUND},
    {"NoResourcesAtAll", "stub_nores.exe", RT_VERSION, 1, 0x0804, ERROR_RESOURCE_DATA_NOT_FOUND},
};

class AbsentResourceTest : public ::testing::TestWithParam<AbsentCase> {};

TEST_P(AbsentResourceTest, IsNotFoundWithTheReason) {
  const AbsentCase& c = GetParam();
  const ScopedModuleHandle file = LoadAsData(Fixture(c.fixture));
  ASSERT_NE(file.get(), nullptr);
  SetLastError(0);
  EXPECT_EQ(FindResourceExA(file.get(), c.type, MAKEINTRESOURCE(c.resourceName), c.language),
            nullptr);
  EXPECT_EQ(GetLastError(), c.error);
  if (c.language == 0x0407) return;  // the name is there: its languages are listed
  std::vector<WORD> languages;
  SetLastError(0);
  EXPECT_FALSE(EnumResourceLanguagesA(file.get(), c.type, MAKEINTRESOURCE(c.resourceName), Collect,
                                      reinterpret_cast<LONG_PTR>(&languages)));
  EXPECT_EQ(GetLastError(), c.error);
  EXPECT_TRUE(languages.empty());
}

INSTANTIATE_TEST_SUITE_P(Absent, AbsentResourceTest, ::testing::ValuesIn(kAbsentCases),
                         [](const ::testing::TestParamInfo<AbsentCase>& i) {
                           return i.param.name;
                         });

TEST(ResourcesAsData, FilesThatAreNoImagesAreNotLoaded) {
  ScratchFolder scratch("ra");
  SetLastError(0);
  EXPECT_EQ(LoadLibraryExA((scratch / "missing.exe").c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE),
            nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  testing_support::WriteFileBytes(scratch / "text.exe", "not a program\r\n");
  SetLastError(0);
  EXPECT_EQ(LoadLibraryExA((scratch / "text.exe").c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE),
            nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_EXE_FORMAT));
}

}  // namespace
