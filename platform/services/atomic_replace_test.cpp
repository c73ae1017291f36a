// The atomic replacement in both builds: the temporary files that dead updates left beside
// a target go with the next update of that target, and nothing that only looks like one.
#include "platform/services/atomic_replace.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/base/scoped_win32.h"
#include "platform/services/stale_update_files.h"
#include "platform/services/update_test_util.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::FileExists;
using testing_support::FolderExists;
using testing_support::ReadFileBytes;
using testing_support::ScratchFolder;
using testing_support::WriteFileBytes;
using update_test::Content;
using update_test::NamesIn;

// Moves a file's last-write time by whole days from now.
void SetWrittenDaysFromNow(const std::string& path, long long days) {
  const ScopedFileHandle file(CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(file) << path;
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  uint64_t t = (static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
  t += static_cast<uint64_t>(days * 864000000000ll);  // 100 ns units
  FILETIME when;
  when.dwLowDateTime = static_cast<DWORD>(t);
  when.dwHighDateTime = static_cast<DWORD>(t >> 32);
  EXPECT_TRUE(SetFileTime(file.get(), nullptr, nullptr, &when));
}

// Like the leftover of a run killed long before.
void MakeOld(const std::string& path) { SetWrittenDaysFromNow(path, -1); }

TEST(UpdateTemporaryNames, OnlyTheExactShapeIsAnUpdatesOwn) {
  const struct {
    const char* name;
    bool ours;
  } cases[] = {
      {".stub.exe.Ab3dE9", true},
      {".stub.exe.ZZZZZZ", true},
      {".stub.exe.000000", true},
      {".stub.exe.Ab3dE", false},       // five
      {".stub.exe.Ab3dE9x", false},     // seven
      {".stub.exe.Ab3d-9", false},      // not a letter or digit
      {".stub.exe.Ab3d\xb1\\", false},  // a double-byte character
      {"stub.exe.Ab3dE9", false},       // no leading dot
      {".Stub.exe.Ab3dE9", false},      // another spelling of the name
      {".stub.exeXAb3dE9", false},
      {".stub.exe.Ab3dE9.tmp", false},
      {".other.exe.Ab3dE9", false},
      {"..stub.exe.Ab3dE9", false},
      {".stub.exe", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(stale_update_files::IsTemporaryNameOf(c.name, "stub.exe"), c.ours) << c.name;
  }
  EXPECT_FALSE(stale_update_files::IsTemporaryNameOf("..Ab3dE9", ""));
  // The names an update makes are of that shape, and differ from seed to seed.
  std::set<std::string> made;
  for (uint64_t seed = 0; seed < 1000; ++seed) {
    const std::string name = stale_update_files::TemporaryNameFor("\xb1\\.exe", seed);
    EXPECT_TRUE(stale_update_files::IsTemporaryNameOf(name, "\xb1\\.exe")) << name;
    made.insert(name);
  }
  EXPECT_EQ(made.size(), 1000u);
}

// Folder names as Windows spells them: "盶" ends in the trail byte 0x5C.
class StaleTemporaries : public testing::TestWithParam<const char*> {};

TEST_P(StaleTemporaries, GoWithTheNextUpdateAndNothingElseIsTouched) {
  ScratchFolder scratch("stale");
  const std::string name = GetParam();
  const std::string here = scratch / "bin";
  const std::string target = here + "\\" + name;
  WriteFileBytes(target, "old");
  const std::string dead[] = {"." + name + ".Ab3dE9", "." + name + ".q0W9zz"};
  // Near misses beside the target, and the exact shape in other folders.
  const std::string nearMisses[] = {
      "." + name + ".Ab3dE",  "." + name + ".Ab3dE9x", "." + name + ".Ab3d-9",
      name + ".Ab3dE9",       ".x" + name + ".Ab3dE9", "." + name + ".Ab3dE9.tmp",
      "." + name + "XAb3dE9", ".other.exe.Ab3dE9",     "." + name + ".RdOnly",
  };
  std::vector<std::string> kept = {
      here + "\\sub\\." + name + ".Ab3dE9",
      scratch / ("." + name + ".Ab3dE9"),
      scratch / ("other\\." + name + ".Ab3dE9"),
      here + "\\." + name + ".Folder\\inside.txt",
  };
  std::set<std::string> expected = {name, "sub", "." + name + ".Folder"};
  for (const std::string& file : nearMisses) {
    kept.push_back(here + "\\" + file);
    expected.insert(file);
  }
  for (const std::string& file : dead) {
    WriteFileBytes(here + "\\" + file, "half an image");
    MakeOld(here + "\\" + file);
  }
  std::map<std::string, std::string> before;
  for (const std::string& file : kept) {
    WriteFileBytes(file, "not ours: " + file);
    MakeOld(file);
    before[file] = ReadFileBytes(file);
  }
  testing_support::SetReadOnly(here + "\\." + name + ".RdOnly", true);

  ASSERT_TRUE(ReplaceImageFileAtomically(target.c_str(), Content("new")));
  EXPECT_EQ(ReadFileBytes(target), "new");
  for (const std::string& file : dead) EXPECT_FALSE(FileExists(here + "\\" + file)) << file;
  for (const std::string& file : kept) EXPECT_EQ(ReadFileBytes(file), before[file]) << file;
  EXPECT_TRUE(FolderExists(here + "\\." + name + ".Folder"));
  // Nothing of the update's own is left beside the target either.
  EXPECT_EQ(NamesIn(here), expected);
}

INSTANTIATE_TEST_SUITE_P(Names, StaleTemporaries, testing::Values("stub.exe", "\xb1\\.exe"));

// A leftover written after this update began belongs to an update that may still live.
TEST(StaleTemporariesAge, AFileWrittenAfterTheUpdateBeganStays) {
  ScratchFolder scratch("stale");
  const std::string target = scratch / "stub.exe";
  WriteFileBytes(target, "old");
  const std::string young = scratch / ".stub.exe.Young1";
  WriteFileBytes(young, "being written");
  // A day ahead: as if written by an update that began after this one.
  SetWrittenDaysFromNow(young, 1);
  ASSERT_TRUE(ReplaceImageFileAtomically(target.c_str(), Content("new")));
  EXPECT_EQ(ReadFileBytes(young), "being written");
}

}  // namespace
