#include "archive/archive_path.h"

#include <gtest/gtest.h>

#include <string>

#include "archive/entry_name.h"

namespace {

// In every row the four parts joined in order give back the path, so separators stay with the
// folder, the dot with the extension and the colon with the drive.
struct SplitCase {
  const char* path;
  const char* drive;
  const char* folder;
  const char* baseName;
  const char* extension;
};

TEST(ArchivePath, SplitFollowsTheLastSeparatorAndTheLastDot) {
  const SplitCase cases[] = {
      {"C:\\w\\Main", "C:", "\\w\\", "Main", ""},
      {"C:\\w\\Main\\", "C:", "\\w\\Main\\", "", ""},
      {"..\\Main", "", "..\\", "Main", ""},
      {"..\\Main.zip", "", "..\\", "Main", ".zip"},
      {"pkg.old", "", "", "pkg", ".old"},
      {"a.b\\c.tar.gz", "", "a.b\\", "c.tar", ".gz"},
      {"a/b/c.txt", "", "a/b/", "c", ".txt"},
      {"\\\\srv\\share\\x", "", "\\\\srv\\share\\", "x", ""},
      {"C:x.txt", "C:", "", "x", ".txt"},
      // 0x95 0x5C is one GBK character whose trail byte is "\": not a separator.
      {"C:\\\x95\x5C.txt", "C:", "\\", "\x95\x5C", ".txt"},
      {"a\\\xB1\x5C", "", "a\\", "\xB1\x5C", ""},
      {"\xB1\x5C\\\xB1\x5C.d\xB1\x5C", "", "\xB1\x5C\\", "\xB1\x5C", ".d\xB1\x5C"},
      {"\xB1\x5C/x", "", "\xB1\x5C/", "x", ""},
  };
  for (const SplitCase& c : cases) {
    PathParts parts;
    // A failed split ends the test here, before parts that may not have been filled are compared.
    ASSERT_TRUE(SplitPath(c.path, parts)) << c.path;
    EXPECT_STREQ(parts.drive, c.drive) << c.path;
    EXPECT_STREQ(parts.folder, c.folder) << c.path;
    EXPECT_STREQ(parts.baseName, c.baseName) << c.path;
    EXPECT_STREQ(parts.extension, c.extension) << c.path;
  }
  PathParts parts;
  // MAX_PATH characters are one more than a MAX_PATH buffer holds beside its terminator.
  EXPECT_FALSE(SplitPath(std::string(MAX_PATH, 'a').c_str(), parts));
  EXPECT_FALSE(SplitPath(nullptr, parts));
}

TEST(ArchivePath, ComposeAddsSeparatorAndDotOnlyWhereMissing) {
  // Null and empty both stand for an absent part, yet an empty base name still gets its dot before
  // "zip", and a folder gets its closing separator even when no name follows.
  struct Case {
    const char *drive, *folder, *baseName, *extension, *expected;
  } cases[] = {
      {"C:", "\\w\\", "Main", "zip", "C:\\w\\Main.zip"},
      {"C:", "\\w", "Main", ".zip", "C:\\w\\Main.zip"},
      {nullptr, "..\\Main\\", "", "zip", "..\\Main\\.zip"},
      {nullptr, "a/", "b", nullptr, "a/b"},
      {nullptr, nullptr, "b", "", "b"},
      {nullptr, "C:\\w\\Main", "", nullptr, "C:\\w\\Main\\"},
  };
  for (const Case& c : cases) {
    char out[MAX_PATH];
    ASSERT_TRUE(ComposePath(out, sizeof out, c.drive, c.folder, c.baseName, c.extension));
    EXPECT_STREQ(out, c.expected);
  }
  char small[8];
  // The full path, C:\folder\name.txt, needs 18 characters and a terminator; with 8 bytes the
  // result must be an empty string, not a shortened path.
  EXPECT_FALSE(ComposePath(small, sizeof small, "C:", "\\folder\\", "name", "txt"));
  EXPECT_STREQ(small, "");
}

TEST(ArchivePath, RelativeAndPrefixTests) {
  EXPECT_TRUE(IsRelativePath("..\\Main"));
  EXPECT_TRUE(IsRelativePath("a\\b.txt"));
  EXPECT_FALSE(IsRelativePath("C:\\w"));
  EXPECT_FALSE(IsRelativePath("\\w\\Main"));
  EXPECT_FALSE(IsRelativePath("\\\\srv\\share"));

  EXPECT_TRUE(PathStartsWith("C:\\W\\main\\a.txt", "c:\\w\\Main\\"));
  // The prefix ends in a separator where this path has "x", which keeps a sibling folder with a
  // longer name from matching.
  EXPECT_FALSE(PathStartsWith("C:\\w\\Mainx", "C:\\w\\Main\\"));
  EXPECT_FALSE(PathStartsWith("C:\\w", "C:\\w\\"));
  EXPECT_TRUE(PathStartsWith("anything", ""));
  // A double-byte character matches only itself, never a case variant of its trail byte.
  EXPECT_FALSE(PathStartsWith("\x81\x61", "\x81\x41"));
}

TEST(ArchivePath, LastComponentStepsOverTrailBytes) {
  EXPECT_STREQ(LastComponent("a\\b\\c.txt"), "c.txt");
  EXPECT_STREQ(LastComponent("a/b"), "b");
  EXPECT_STREQ(LastComponent("a\\"), "");
  EXPECT_STREQ(LastComponent("\x95\x5C.txt"), "\x95\x5C.txt");
}

TEST(EntryName, OnlyNamesThatStayInsideTheTarget) {
  const char* safe[] = {"a.txt",      "a\\b\\c.txt", "a\\",   "lib.old\\",    "a/b.txt",
                        "..a\\b.txt", "a..\\b",      "x.\\y", "\x95\x5C.txt", "a b\\c"};
  for (const char* name : safe) EXPECT_TRUE(IsSafeEntryName(name)) << name;
  // A ".." component is refused even where the path would resolve inside the target, as in a/../x.
  // Components of only dots and spaces are refused too, since Win32 drops trailing dots and spaces
  // from names.
  const char* hostile[] = {"",       "..\\x",  "a\\..\\..\\x", "..",         "a/../x", "C:\\x",
                           "C:x",    "\\x",    "/x",           "\\\\srv\\x", ".\\x",   "a\\.\\b",
                           ".. \\x", "...\\x", "a\\\\b",       "a\\..",      "\\"};
  for (const char* name : hostile) EXPECT_FALSE(IsSafeEntryName(name)) << name;
  EXPECT_FALSE(IsSafeEntryName(nullptr));
}

// The archiver writes no name that the extractor would refuse: unsafe names and device names.
TEST(EntryName, TheArchiverWritesNoDeviceName) {
  for (const char* name : {"a.txt", "sub\\CONSOLE.txt", "COM10", "LPT\\x", "nul_\\"}) {
    EXPECT_TRUE(IsWritableEntryName(name)) << name;
  }
  for (const char* name : {"NUL", "sub\\con.txt", "Aux\\", "COM1 .log", "lpt9..", "CONIN$",
                           "conout$.x\\a", "..\\x", "C:x"}) {
    SetLastError(0);
    EXPECT_FALSE(IsWritableEntryName(name)) << name;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_NAME)) << name;
  }
}

}  // namespace
