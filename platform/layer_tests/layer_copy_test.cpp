// CopyFileA and MoveFileA: what a copy keeps, what it refuses, the errors of both.
#include <gtest/gtest.h>

#include <string>

#include "platform/layer_tests/layer_test_util.h"
#include "tests/support/test_support.h"

using layer_test::ErrorAfter;
using testing_support::ReadFileBytes;
using testing_support::ScratchFolder;
using testing_support::WriteFileBytes;

namespace {

bool SetWriteTime(const std::string& path, unsigned long long fileTime) {
  const ScopedFileHandle h(
      CreateFileA(path.c_str(), GENERIC_WRITE, 7, nullptr, OPEN_EXISTING, 0, nullptr));
  if (!h) return false;
  FILETIME ft = {static_cast<DWORD>(fileTime & 0xFFFFFFFF), static_cast<DWORD>(fileTime >> 32)};
  return SetFileTime(h.get(), nullptr, nullptr, &ft) != FALSE;
}

unsigned long long WriteTime(const std::string& path) {
  WIN32_FIND_DATAA fd;
  if (!ScopedSearchHandle(FindFirstFileA(path.c_str(), &fd))) return 0;
  return (static_cast<unsigned long long>(fd.ftLastWriteTime.dwHighDateTime) << 32) |
         fd.ftLastWriteTime.dwLowDateTime;
}

// The entries a search finds, "." and ".." included.
int EntryCount(const std::string& pattern) {
  WIN32_FIND_DATAA fd;
  const ScopedSearchHandle h(FindFirstFileA(pattern.c_str(), &fd));
  if (!h) return 0;
  int count = 0;
  do ++count;
  while (FindNextFileA(h.get(), &fd));
  return count;
}

unsigned long Copy(const std::string& from, const std::string& to, BOOL failIfExists = FALSE) {
  return ErrorAfter(CopyFileA(from.c_str(), to.c_str(), failIfExists));
}

TEST(LayerCopy, KeepsContentTimeAndReadOnly) {
  ScratchFolder scratch("copy");
  std::string big(3 << 20, 'q');
  big[12345] = 'z';
  WriteFileBytes(scratch / "src.bin", big);
  const unsigned long long when = 116444736000000000ULL + 1000000000ULL * 10000000ULL;
  ASSERT_TRUE(SetWriteTime(scratch / "src.bin", when));
  ASSERT_EQ(Copy(scratch / "src.bin", scratch / "dst.bin"), 0ul);
  EXPECT_EQ(ReadFileBytes(scratch / "dst.bin"), big);
  EXPECT_EQ(WriteTime(scratch / "dst.bin"), when);

  WriteFileBytes(scratch / "ro.txt", "ro");
  testing_support::SetReadOnly(scratch / "ro.txt", true);
  ASSERT_EQ(Copy(scratch / "ro.txt", scratch / "ro-copy.txt"), 0ul);
  EXPECT_EQ(GetFileAttributesA((scratch / "ro-copy.txt").c_str()),
            FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY);

  // An existing target is replaced, and nothing but the target is left beside it.
  WriteFileBytes(scratch / "old.txt", "old old old");
  ASSERT_EQ(Copy(scratch / "ro.txt", scratch / "OLD.TXT"), 0ul);
  EXPECT_EQ(ReadFileBytes(scratch / "old.txt"), "ro");
  EXPECT_EQ(EntryCount(scratch / "*"),
            2 + 5);  // ".", "..", src.bin, dst.bin, ro.txt, ro-copy.txt, old.txt
}

TEST(LayerCopy, Errors) {
  ScratchFolder scratch("cerr");
  WriteFileBytes(scratch / "a.txt", "a");
  WriteFileBytes(scratch / "b.txt", "b");
  testing_support::MakeFolders(scratch / "dir");
  EXPECT_EQ(Copy(scratch / "a.txt", scratch / "b.txt", TRUE), 80ul);
  EXPECT_EQ(ReadFileBytes(scratch / "b.txt"), "b");
  EXPECT_EQ(Copy(scratch / "none", scratch / "c.txt"), 2ul);
  EXPECT_EQ(Copy(scratch / "a.txt", scratch / "none\\c.txt"), 3ul);
  EXPECT_EQ(Copy(scratch / "dir", scratch / "c.txt"), 5ul);
  EXPECT_EQ(Copy(scratch / "a.txt", scratch / "dir"), 5ul);
}

TEST(LayerCopy, RefusesReadOnlyAndHiddenTargets) {
  if (layer_test::UnderWine())
    GTEST_SKIP() << "Wine as root replaces read-only targets, and Wine replaces hidden ones";
  ScratchFolder scratch("crefuse");
  WriteFileBytes(scratch / "a.txt", "a");
  WriteFileBytes(scratch / "ro.txt", "ro");
  testing_support::SetReadOnly(scratch / "ro.txt", true);
  WriteFileBytes(scratch / ".hidden", "h");
  EXPECT_EQ(Copy(scratch / "a.txt", scratch / "ro.txt"), 5ul);
  EXPECT_EQ(ReadFileBytes(scratch / "ro.txt"), "ro");
  EXPECT_EQ(Copy(scratch / "a.txt", scratch / ".hidden"), 5ul);
  EXPECT_EQ(ReadFileBytes(scratch / ".hidden"), "h");
}

// Windows creates the copy with its source's attributes, and a hidden file is replaced
// only by one that is hidden too: a hidden target takes a hidden source, and refuses
// any other.
TEST(LayerCopy, HiddenTargetsTakeHiddenSources) {
  struct Case {
    const char* from;
    const char* existing;  // the target folder's file before the copy, if any
    const char* to;
    unsigned long error;
    bool wine;  // Wine agrees
  } cases[] = {
      {"plain.txt", ".target", ".target", 5, false},  // Wine does not apply the rule
      {".source", ".target", ".target", 0, true},
      {".source", ".target", ".TARGET", 0, true},  // the existing entry, in another case
      {"plain.txt", nullptr, ".fresh", 0, true},
      {".source", "other.txt", "other.txt", 0, true},
  };
  for (const Case& c : cases) {
    if (!c.wine && layer_test::UnderWine()) continue;
    ScratchFolder folder("chidden");
    WriteFileBytes(folder / c.from, "new");
    if (c.existing != nullptr) WriteFileBytes(folder / c.existing, "old");
    const std::string target = folder / c.to;
    EXPECT_EQ(Copy(folder / c.from, target), c.error) << c.from << " -> " << c.to;
    EXPECT_EQ(ReadFileBytes(target), c.error == 0 ? "new" : "old") << c.from << " -> " << c.to;
    EXPECT_EQ(EntryCount(folder / "*"), 2 + 2) << c.to;  // the source and one target
  }
}

TEST(LayerMove, MovesAndRefuses) {
  ScratchFolder scratch("move");
  WriteFileBytes(scratch / "a.txt", "a");
  WriteFileBytes(scratch / "b.txt", "b");
  const std::string a = scratch / "a.txt", b = scratch / "b.txt", c = scratch / "c.txt";
  EXPECT_EQ(ErrorAfter(MoveFileA(a.c_str(), b.c_str())), 183ul);
  EXPECT_EQ(ErrorAfter(MoveFileA((scratch / "none").c_str(), c.c_str())), 2ul);
  {
    const ScopedFileHandle h(
        CreateFileA(a.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(h);
    EXPECT_EQ(ErrorAfter(MoveFileA(a.c_str(), c.c_str())), 32ul);
  }
  EXPECT_EQ(ErrorAfter(MoveFileA(a.c_str(), c.c_str())), 0ul);
  EXPECT_EQ(ReadFileBytes(c), "a");
  EXPECT_FALSE(testing_support::FileExists(a));
  testing_support::MakeFolders(scratch / "d\\e");
  EXPECT_EQ(ErrorAfter(MoveFileA((scratch / "d").c_str(), (scratch / "d2").c_str())), 0ul);
  EXPECT_TRUE(testing_support::FolderExists(scratch / "d2\\e"));
}

}  // namespace
