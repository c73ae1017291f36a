// Full paths, the current folder and path errors, as Windows gives them.
#include <gtest/gtest.h>

#include <string>

#include "platform/layer_tests/layer_test_util.h"
#include "tests/support/test_support.h"

using testing_support::ScratchFolder;
using testing_support::WorkingFolder;

namespace {

// Both ways the call can fail end in "<failed>": 0 is an error, and a result of sizeof buffer or
// more is the size it wanted. A result below that is a length without the NUL, so only then does
// the buffer hold a path worth comparing.
std::string FullPath(const std::string& path, char** filePart = nullptr) {
  char buffer[1024];
  DWORD n = GetFullPathNameA(path.c_str(), sizeof buffer, buffer, filePart);
  return n > 0 && n < sizeof buffer ? std::string(buffer) : std::string("<failed>");
}

// The expected paths are built on the working folder, so the test passes wherever it is run, and
// none of the names has to exist. In "a\.\b\..\c" the "." drops out and ".." takes "b" with it,
// which leaves "a\c"; "a/b/" keeps its final separator, turned into "\".
TEST(LayerFullPath, FoldsRelativePathsAgainstTheCurrentFolder) {
  const std::string cwd = WorkingFolder();
  // "C:\w\t" gives "C:\w" here. The working folder must lie at least two levels below the root:
  // from "C:\t" this would cut to "C:", without the root's backslash.
  const std::string parent = cwd.substr(0, cwd.find_last_of('\\'));
  struct Case {
    const char* in;
    std::string out;
  } cases[] = {
      {"a\\.\\b\\..\\c", cwd + "\\a\\c"},
      {"a/b/", cwd + "\\a\\b\\"},
      {"x.", cwd + "\\x"},  // trailing dots and spaces of the last name go
      {"x. . ", cwd + "\\x"},
      {"a.\\b", cwd + "\\a\\b"},  // one trailing dot of an inner name goes
      {"a..\\b.\\c", cwd + "\\a.\\b\\c"},
      {"a \\b", cwd + "\\a \\b"},  // inner spaces stay
      {"..", parent},
      {".\\", cwd + "\\"},
      {"*.*", cwd + "\\*.*"},                        // wildcards are not checked here
      {"a\\\xB1\x5C\\b", cwd + "\\a\\\xB1\x5C\\b"},  // trail byte 0x5C is no separator
  };
  for (const Case& c : cases) EXPECT_EQ(FullPath(c.in), c.out) << c.in;
}

TEST(LayerFullPath, FoldsAbsolutePathsWithoutTheDisk) {
  // A path such as "\x\y\" names no drive and takes the current one, so the expected results need
  // its letter. ".." cannot climb above the root, and repeated separators shrink to one except for
  // the pair that opens a share path.
  const std::string d = WorkingFolder().substr(0, 1);
  struct Case {
    std::string in, out;
  } cases[] = {
      {d + ":\\..\\..\\x", d + ":\\x"},
      {d + ":\\x\\.", d + ":\\x"},
      {d + ":\\x\\..", d + ":\\"},
      {d + ":/A//B///c", d + ":\\A\\B\\c"},
      {d + ":\\no\\such\\folder\\f.txt", d + ":\\no\\such\\folder\\f.txt"},
      {"\\x\\y\\", d + ":\\x\\y\\"},
      {"\\\\server\\share\\x", "\\\\server\\share\\x"},
  };
  for (const Case& c : cases) EXPECT_EQ(FullPath(c.in), c.out) << c.in;
}

TEST(LayerFullPath, FilePartAndBufferRules) {
  char* part = nullptr;
  std::string full = FullPath("a\\b.txt", &part);
  ASSERT_NE(part, nullptr);
  EXPECT_STREQ(part, "b.txt");
  // The pointer is not null from the call before, so finding null afterwards shows that the call
  // itself cleared it: a path ending in a separator has no file part.
  FullPath("a\\", &part);
  EXPECT_EQ(part, nullptr);

  // Too small: the size needed, NUL included; exact fit: the length.
  char small[4];
  // The two results differ by one on purpose. Were the full path "C:\w\a\b.txt", 12 characters
  // long, this call would return 13, and the next, given exactly 13 bytes, would return 12.
  EXPECT_EQ(GetFullPathNameA("a\\b.txt", sizeof small, small, nullptr), full.size() + 1);
  std::vector<char> exact(full.size() + 1);
  EXPECT_EQ(GetFullPathNameA("a\\b.txt", static_cast<DWORD>(exact.size()), exact.data(), nullptr),
            full.size());
  EXPECT_EQ(GetCurrentDirectoryA(0, nullptr), WorkingFolder().size() + 1);
}

TEST(LayerCurrentFolder, ChangesAndRefuses) {
  ScratchFolder scratch("cwd");
  testing_support::WriteFileBytes(scratch / "f.txt", "x");
  // The scratch path is relative to this folder, so the way back has to be kept before the change.
  const std::string before = WorkingFolder();
  ASSERT_TRUE(SetCurrentDirectoryA(scratch.path().c_str()));
  EXPECT_EQ(WorkingFolder(), before + "\\" + scratch.path());
  // INVALID_FILE_ATTRIBUTES has every bit set, the folder bit included, so a file that was not
  // found fails this check too.
  EXPECT_EQ(GetFileAttributesA("f.txt") & FILE_ATTRIBUTE_DIRECTORY, 0u);
  // This must come before the next use of scratch, whose relative path means nothing from inside
  // the scratch folder itself.
  ASSERT_TRUE(SetCurrentDirectoryA(before.c_str()));
  EXPECT_EQ(WorkingFolder(), before);

  // A missing folder and an existing file are told apart: nothing there is "file not found", while
  // a file in a folder's place is ERROR_DIRECTORY.
  EXPECT_EQ(layer_test::ErrorAfter(SetCurrentDirectoryA("no-such-folder")), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(layer_test::ErrorAfter(SetCurrentDirectoryA((scratch / "f.txt").c_str())),
            static_cast<unsigned long>(ERROR_DIRECTORY));
}

// The current folder cannot be removed (32) however it is named; a folder above it is not
// empty (145). Once the process has left it, it goes.
TEST(LayerCurrentFolder, IsNotRemoved) {
  ScratchFolder scratch("cwdrm");
  testing_support::MakeFolders(scratch / "p\\c");
  const std::string before = WorkingFolder();
  ASSERT_TRUE(SetCurrentDirectoryA((scratch / "p\\c").c_str()));
  const std::string here = WorkingFolder();
  // Seen from p\c, ".." is p, which still holds c, and "..\.." is the scratch folder, which still
  // holds p; hence 145 for both. The other four spellings all lead to p\c itself.
  struct Case {
    std::string path;
    unsigned long error;
  } cases[] = {{".", 32},     {here, 32},  {here + "\\", 32},
               {"..\\c", 32}, {"..", 145}, {"..\\..", 145}};
  for (const Case& c : cases)
    EXPECT_EQ(layer_test::ErrorAfter(RemoveDirectoryA(c.path.c_str())), c.error) << c.path;
  testing_support::WriteFileBytes("still-here.txt", "x");  // relative paths still work
  // The file has to go again, or the last removal below would fail with 145 instead of succeeding.
  EXPECT_TRUE(DeleteFileA("still-here.txt"));
  // Leaving the folder frees it for removal and also makes the relative scratch path valid again.
  ASSERT_TRUE(SetCurrentDirectoryA(before.c_str()));
  EXPECT_EQ(layer_test::ErrorAfter(RemoveDirectoryA((scratch / "p\\c").c_str())), 0ul);
}

TEST(LayerPathErrors, CodesOfCommonFailures) {
  ScratchFolder scratch("err");
  testing_support::WriteFileBytes(scratch / "f.txt", "x");
  const std::string s = scratch.path();
  // A missing last name is "file not found", a missing or non-folder name before it "path not
  // found". The long names sit on the limit: 200 + 1 + 59 = 260 characters are still looked up and
  // fail on the absent folder, while 261 are refused for their length.
  struct Case {
    std::string path;
    DWORD error;
  } cases[] = {
      {"", ERROR_PATH_NOT_FOUND},
      {s + "\\missing", ERROR_FILE_NOT_FOUND},
      {s + "\\missing\\x", ERROR_PATH_NOT_FOUND},
      {s + "\\f.txt\\", ERROR_PATH_NOT_FOUND},
      {s + "\\f.txt\\x", ERROR_PATH_NOT_FOUND},
      {s + "\\a<b", ERROR_INVALID_NAME},
      {s + "\\a?b", ERROR_INVALID_NAME},
      {s + "\\a*b", ERROR_INVALID_NAME},
      {s + "\\a|b", ERROR_INVALID_NAME},
      // The ANSI calls take 260 characters at most.
      {std::string(200, 'd') + "\\" + std::string(59, 'e'), ERROR_PATH_NOT_FOUND},
      {std::string(200, 'd') + "\\" + std::string(60, 'e'), ERROR_FILENAME_EXCED_RANGE},
  };
  for (const Case& c : cases) {
    // Cleared so that the code left by the case before cannot pass for this one's.
    SetLastError(0);
    EXPECT_EQ(GetFileAttributesA(c.path.c_str()), INVALID_FILE_ATTRIBUTES) << c.path;
    EXPECT_EQ(GetLastError(), c.error) << c.path;
  }
}

TEST(LayerPathErrors, NamesMatchLikeWindows) {
  ScratchFolder scratch("case");
  testing_support::WriteFileBytes(scratch / "Sub\\File.txt", "abc");
  const std::string s = scratch.path();
  for (const char* alias :
       {"\\Sub\\File.txt", "\\SUB\\FILE.TXT", "\\sub\\file.txt", "\\sub\\file.txt.",
        "\\sub\\file.txt  ", "\\sub.\\file.txt", "/sub//file.txt"}) {
    // Compared whole, not masked: an ordinary writable file shows the archive bit and no other.
    EXPECT_EQ(GetFileAttributesA((s + alias).c_str()), FILE_ATTRIBUTE_ARCHIVE) << alias;
    EXPECT_EQ(testing_support::ReadFileBytes(s + alias), "abc") << alias;
  }
  // Replacing through another case replaces the one file.
  testing_support::WriteFileBytes(s + "\\SUB\\FILE.TXT", "new");
  // Read back under the first spelling: had the write made a second file beside it, this would
  // still give "abc".
  EXPECT_EQ(testing_support::ReadFileBytes(s + "\\Sub\\File.txt"), "new");
  EXPECT_EQ(layer_test::ErrorAfter(CreateDirectoryA((s + "\\SUB").c_str(), nullptr)),
            static_cast<unsigned long>(ERROR_ALREADY_EXISTS));
}

}  // namespace
