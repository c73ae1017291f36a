#include "stub/embed_and_stamp.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/services/last_failure.h"
#include "stub/resource_entry_test.h"
#include "stub/version_files_test.h"
#include "tests/support/test_support.h"

namespace {

using stub_test::Entry;
using testing_support::ReadFileBytes;
using testing_support::ScratchFolder;
using testing_support::WriteFileBytes;
using version_test::CopyOfStub;
using version_test::Fixture;
using version_test::StringOf;
using version_test::VersionLeaves;

const VersionTranslation kChinese = {0x0804, 0x04B0};

// What a run's update of the stub leaves, by the stub and the version text: the result, the
// failure's step words, and whether the archive and the version went in. Whatever fails, the
// version resources are either all stamped or exactly as they were.
struct Case {
  const char* name;
  const char* stub;     // a fixture, or "" for a file that is not an image
  const char* version;  // null: no stamping
  StubUpdate result;
  bool archived;
  bool stamped;
  const char* noted;  // the start of the failure note's action, or ""
};

const Case kCases[] = {
    {"EmbeddedAndStamped", "stub_reloc.exe", "2.3.0.1", StubUpdate::kDone, true, true, ""},
    {"EmbeddedWithoutAVersion", "stub_reloc.exe", nullptr, StubUpdate::kDone, true, false, ""},
    {"AVersionTooLongKeepsTheOldOne", "stub_reloc.exe", "2.3.0.15", StubUpdate::kStampFailed, true,
     false, "cannot stamp version 2.3.0.15 into"},
    {"NoVersionResourceToStamp", "stub_nores.exe", "2.3.0.1", StubUpdate::kStampFailed, true, false,
     "cannot stamp version 2.3.0.1 into"},
    {"NotAnImage", "", "2.3.0.1", StubUpdate::kEmbedFailed, false, false,
     "cannot embed the archive in"},
};

class EmbedAndStampTest : public ::testing::TestWithParam<Case> {};

TEST_P(EmbedAndStampTest, TheStubTakesTheArchiveAndTheVersionOrWhatOfThemItCan) {
  const Case& c = GetParam();
  ScratchFolder scratch("embst");
  const std::string archive = scratch / "Main.zip";
  WriteFileBytes(archive, std::string(70001, 'a') + "end");
  const std::string stub = scratch / "Mirekast.exe";
  if (*c.stub) {
    CopyOfStub(scratch, "Mirekast.exe", Fixture(c.stub));
  } else {
    WriteFileBytes(stub, "MZ but nothing more");
  }
  const std::string before = ReadFileBytes(stub);
  const auto leavesBefore = VersionLeaves(stub);

  EXPECT_EQ(EmbedAndStamp(archive.c_str(), "ZIPRES", 109, stub.c_str(), c.version), c.result);
  const std::string action = last_failure::Last().action;
  EXPECT_EQ(action.compare(0, strlen(c.noted), c.noted), 0) << action;
  if (!c.archived) {
    EXPECT_TRUE(ReadFileBytes(stub) == before);
    return;
  }
  EXPECT_TRUE(Entry(stub, "ZIPRES", 109, 2052) == ReadFileBytes(archive));
  const auto leaves = VersionLeaves(stub);
  if (!c.stamped) {
    EXPECT_TRUE(leaves == leavesBefore);
    return;
  }
  ASSERT_EQ(leaves.count(0x0804), 1u);
  EXPECT_EQ(StringOf(leaves.at(0x0804), kChinese, "FileVersion"), c.version);
  EXPECT_EQ(StringOf(leaves.at(0x0804), kChinese, "ProductVersion"), c.version);
}

INSTANTIATE_TEST_SUITE_P(Stubs, EmbedAndStampTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& i) { return i.param.name; });

TEST(EmbedAndStamp, AnArchiveThatCannotBeReadLeavesTheStubAsItWas) {
  ScratchFolder scratch("embst");
  const std::string stub = CopyOfStub(scratch);
  const std::string before = ReadFileBytes(stub);
  EXPECT_EQ(
      EmbedAndStamp((scratch / "missing.zip").c_str(), "ZIPRES", 109, stub.c_str(), "2.3.0.1"),
      StubUpdate::kEmbedFailed);
  EXPECT_EQ(last_failure::Last().action, "cannot open");
  EXPECT_TRUE(ReadFileBytes(stub) == before);
}

}  // namespace
