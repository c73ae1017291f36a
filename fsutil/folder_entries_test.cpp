// ReadFolderEntries: which names a reading shows, in what order, and how it ends.
#include "fsutil/folder_entries.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/test_support.h"

using testing_support::ScratchFolder;
using testing_support::WriteFileBytes;

namespace {

// The names a reading shows, comma-separated.
std::string NamesRead(const std::string& searchPattern, SkippedNames skipped, FolderRead& end,
                      size_t stopAfter = 1000) {
  std::string names;
  size_t seen = 0;
  end = ReadFolderEntries(searchPattern.c_str(), skipped, [&](const WIN32_FIND_DATAA& entry) {
    names += (names.empty() ? "" : ",") + std::string(entry.cFileName);
    return ++seen < stopAfter;
  });
  return names;
}

TEST(ReadFolderEntries, SkipsTheNamesAskedInSearchOrder) {
  ScratchFolder s;
  for (const char* name : {"b.txt", ".keep", "A.bin", "c.txt", ".d\\x"})
    WriteFileBytes(s / name, "x");
  testing_support::MakeFolders(s / "sub");
  struct Case {
    SkippedNames skipped;
    const char* pattern;
    const char* names;
  };
  // Search order: ordinal order of the upper-cased names.
  const Case cases[] = {
      {SkippedNames::kDotNames, "*", "A.bin,b.txt,c.txt,sub"},
      {SkippedNames::kSelfAndParent, "*", ".d,.keep,A.bin,b.txt,c.txt,sub"},
      {SkippedNames::kNone, "*", ".,..,.d,.keep,A.bin,b.txt,c.txt,sub"},
      {SkippedNames::kDotNames, "*.txt", "b.txt,c.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.names);
    FolderRead end = FolderRead::kStopped;
    EXPECT_EQ(NamesRead(s / c.pattern, c.skipped, end), c.names);
    EXPECT_EQ(end, FolderRead::kAllRead);
  }
}

TEST(ReadFolderEntries, StopsWhenTheVisitorSaysSo) {
  ScratchFolder s;
  for (const char* name : {"a", "b", "c"}) WriteFileBytes(s / name, "x");
  for (size_t stopAfter : {1, 2}) {
    FolderRead end = FolderRead::kAllRead;
    EXPECT_EQ(NamesRead(s / "*", SkippedNames::kDotNames, end, stopAfter),
              stopAfter == 1 ? "a" : "a,b");
    EXPECT_EQ(end, FolderRead::kStopped);
  }
  // Stopping at the last entry asks for no further one.
  FolderRead end = FolderRead::kAllRead;
  EXPECT_EQ(NamesRead(s / "*", SkippedNames::kDotNames, end, 3), "a,b,c");
  EXPECT_EQ(end, FolderRead::kStopped);
}

TEST(ReadFolderEntries, SearchThatFindsNothingIsNotOpenedWithItsError) {
  ScratchFolder s;
  WriteFileBytes(s / "a.txt", "x");
  struct Case {
    std::string searchPattern;
    DWORD error;
  };
  const Case cases[] = {
      {s / "*.none", ERROR_FILE_NOT_FOUND},
      {s / "missing\\*", ERROR_PATH_NOT_FOUND},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.searchPattern);
    SetLastError(0);
    FolderRead end = FolderRead::kAllRead;
    EXPECT_EQ(NamesRead(c.searchPattern, SkippedNames::kNone, end), "");
    EXPECT_EQ(end, FolderRead::kNotOpened);
    EXPECT_EQ(GetLastError(), c.error);
  }
}

TEST(ReadFolderEntries, ADotNameIsOneThatBeginsWithAPoint) {
  for (const char* name : {".", "..", ".keep", "...", ".a.b"}) EXPECT_TRUE(IsDotName(name)) << name;
  for (const char* name : {"a", "a.", "a..b", ""}) EXPECT_FALSE(IsDotName(name)) << name;
  for (const char* name : {".", ".."}) EXPECT_TRUE(IsSelfOrParent(name)) << name;
  for (const char* name : {"...", ".a", "..a", "a", ""}) EXPECT_FALSE(IsSelfOrParent(name)) << name;
}

}  // namespace
