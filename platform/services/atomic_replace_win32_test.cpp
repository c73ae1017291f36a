// The Windows side of the atomic replacement: what a live update's hold looks like there.
#include "platform/services/atomic_replace.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <set>
#include <string>

#include "platform/base/scoped_win32.h"
#include "platform/services/stale_update_files.h"
#include "platform/services/update_test_util.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::FileExists;
using testing_support::ReadFileBytes;
using testing_support::ScratchFolder;
using testing_support::WriteFileBytes;
using update_test::Content;

// Long before any update of a test.
const FILETIME kLongAgo = {0x256D4000u, 0x01BF53EBu};  // 2000-01-01

void SetWritten(const std::string& path, const FILETIME& when) {
  const ScopedFileHandle file(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                          FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(file) << path;
  ASSERT_TRUE(SetFileTime(file.get(), nullptr, nullptr, &when));
}

// A live update holds its temporary file through a handle that shares nothing: the removal
// of stale files meets a sharing violation and leaves it.
TEST(AtomicReplace, ATemporaryFileALiveUpdateHoldsStays) {
  ScratchFolder scratch("atomic");
  const auto [target, live, dead] = update_test::MakeLeftovers(scratch);
  ScopedFileHandle held(CreateFileA(live.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(held);
  DWORD put = 0;
  ASSERT_TRUE(WriteFile(held.get(), "being written", 13, &put, nullptr));
  ASSERT_TRUE(SetFileTime(held.get(), nullptr, nullptr, &kLongAgo));
  SetWritten(dead, kLongAgo);

  ASSERT_TRUE(ReplaceImageFileAtomically(target.c_str(), Content("new")));
  EXPECT_TRUE(FileExists(live));
  EXPECT_FALSE(FileExists(dead));
  held.reset();
  EXPECT_EQ(ReadFileBytes(live), "being written");
  // Once its update is gone, the next update takes it.
  ASSERT_TRUE(ReplaceImageFileAtomically(target.c_str(), Content("newer")));
  EXPECT_FALSE(FileExists(live));
  EXPECT_EQ(ReadFileBytes(target), "newer");
}

// The new file takes the target's hidden and system attributes and not its read-only one.
TEST(AtomicReplace, KeepsTheHiddenAndSystemAttributes) {
  ScratchFolder scratch("atomic");
  const std::string target = scratch / "stub.exe";
  WriteFileBytes(target, "old");
  ASSERT_TRUE(SetFileAttributesA(target.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
  ASSERT_TRUE(ReplaceImageFileAtomically(target.c_str(), Content("new")));
  EXPECT_EQ(ReadFileBytes(target), "new");
  const DWORD attributes = GetFileAttributesA(target.c_str());
  EXPECT_EQ(attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM),
            DWORD(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
  SetFileAttributesA(target.c_str(), FILE_ATTRIBUTE_NORMAL);
}

// A target whose full path is near MAX_PATH: its temporary names are longer than that, and
// are made, renamed and removed all the same.
TEST(AtomicReplace, ATargetNearTheLengthLimitIsUpdatedAndItsLeftoversGo) {
  ScratchFolder scratch("atomic");
  char full[MAX_PATH];
  ASSERT_GT(GetFullPathNameA(scratch.path().c_str(), MAX_PATH, full, nullptr), 0u);
  const size_t room = MAX_PATH - 1 - strlen(full) - 1;  // "\" and the name
  ASSERT_GT(room, 20u) << "the build folder is too deep";
  const std::string name = std::string(room - 4, 'n') + ".exe";
  const std::string target = std::string(full) + "\\" + name;
  ASSERT_EQ(target.size(), static_cast<size_t>(MAX_PATH - 1));
  WriteFileBytes(target, "old");
  const std::wstring stale =
      stale_update_files::LongPathOf(std::string(full) + "\\." + name + ".Dead01");
  {
    const ScopedFileHandle left(CreateFileW(stale.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                            FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(left);
    ASSERT_TRUE(SetFileTime(left.get(), nullptr, nullptr, &kLongAgo));
  }

  ASSERT_TRUE(ReplaceImageFileAtomically(target.c_str(), Content("new")));
  EXPECT_EQ(ReadFileBytes(target), "new");
  EXPECT_EQ(GetFileAttributesW(stale.c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(update_test::NamesIn(scratch.path()), std::set<std::string>{name});  // the target alone
}

}  // namespace
