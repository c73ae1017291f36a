// Searches: wildcards as Windows reads them, the NTFS order, the data of each entry.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/layer_tests/layer_test_util.h"
#include "tests/support/test_support.h"

using testing_support::ScratchFolder;
using testing_support::WriteFileBytes;

namespace {

std::vector<std::string> Find(const std::string& spec, bool withDots = false) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA fd;
  const ScopedSearchHandle h(FindFirstFileA(spec.c_str(), &fd));
  if (!h) return names;
  do {
    std::string name = fd.cFileName;
    if (withDots || (name != "." && name != "..")) names.push_back(name);
  } while (FindNextFileA(h.get(), &fd));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
  return names;
}

std::vector<std::string> Sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

TEST(LayerFind, NtfsOrderWithDotsFirst) {
  ScratchFolder scratch("order");
  for (const char* name : {"b.txt", "A.txt", "_x", "a_b", "Z", "c.TXT", ".dot"})
    WriteFileBytes(scratch / name, "x");
  testing_support::MakeFolders(scratch / "sub");
  std::vector<std::string> expected = {".",     "..",    ".dot", "A.txt", "a_b",
                                       "b.txt", "c.TXT", "sub",  "Z",     "_x"};
  std::vector<std::string> got = Find(scratch / "*", true);
  if (layer_test::UnderWine()) {
    // Wine hands out the host's readdir order; NTFS (and our layer) sort.
    EXPECT_EQ(std::vector<std::string>(got.begin(), got.begin() + 2),
              std::vector<std::string>(expected.begin(), expected.begin() + 2));
    EXPECT_EQ(Sorted(got), Sorted(expected));
  } else {
    EXPECT_EQ(got, expected);
  }
}

TEST(LayerFind, WildcardsAsWindowsReadsThem) {
  ScratchFolder scratch("wild");
  for (const char* name : {"a", "a.txt", "b.TXT", "abc", "a.b.c", "readme", "x.txtx", "a.html"})
    WriteFileBytes(scratch / name, "x");
  testing_support::MakeFolders(scratch / "sub");
  const std::vector<std::string> all = {"a",     "a.b.c",  "a.html", "a.txt", "abc",
                                        "b.TXT", "readme", "sub",    "x.txtx"};
  struct Case {
    const char* pattern;
    std::vector<std::string> names;
    bool wine = true;  // Wine reads the pattern the same way
  } cases[] = {
      {"*", all},
      {"*.*", all},
      // "x.txtx" and "a.html" match through their short names X~1.TXT and A~1.HTM.
      {"*.txt", {"a.txt", "b.TXT", "x.txtx"}},
      {"*.TXT", {"a.txt", "b.TXT", "x.txtx"}},
      {"*.htm", {"a.html"}},
      {"?.txt", {"a.txt", "b.TXT"}},
      {"a?c", {"abc"}},
      {"a.*", {"a", "a.b.c", "a.html", "a.txt"}},
      {"x.txt?", {"x.txtx"}},
      {"*.c", {"a.b.c"}},
      {"none*", {}},
      // Windows: names without an extension; Wine drops the final "." and finds all.
      {"*.", {"a", "abc", "readme", "sub"}, false},
  };
  for (const Case& c : cases) {
    if (!c.wine && layer_test::UnderWine()) continue;
    EXPECT_EQ(Sorted(Find(scratch / c.pattern)), Sorted(c.names)) << c.pattern;
  }
}

TEST(LayerFind, PlainPathFindsThatEntry) {
  ScratchFolder scratch("plain");
  WriteFileBytes(scratch / "File.txt", "x");
  testing_support::MakeFolders(scratch / "sub");
  EXPECT_EQ(Find(scratch / "sub"), std::vector<std::string>{"sub"});
  EXPECT_EQ(Find(scratch / "FILE.TXT"), std::vector<std::string>{"File.txt"});
}

TEST(LayerFind, Errors) {
  ScratchFolder scratch("ferr");
  WriteFileBytes(scratch / "f.txt", "x");
  WIN32_FIND_DATAA fd;
  struct Case {
    std::string spec;
    DWORD error;
  } cases[] = {
      {scratch / "none\\*", ERROR_PATH_NOT_FOUND},
      {scratch / "*.zzz", ERROR_FILE_NOT_FOUND},
      {scratch / "none", ERROR_FILE_NOT_FOUND},
      {scratch.path() + "\\", ERROR_FILE_NOT_FOUND},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FindFirstFileA(c.spec.c_str(), &fd), INVALID_HANDLE_VALUE) << c.spec;
    EXPECT_EQ(GetLastError(), c.error) << c.spec;
  }
}

TEST(LayerFind, EntryData) {
  ScratchFolder scratch("data");
  WriteFileBytes(scratch / "five.bin", "12345");
  layer_test::MakeHiddenAndReadOnlyFiles(scratch.path());
  testing_support::MakeFolders(scratch / "sub");
  testing_support::MakeSparseFile(scratch / "big.bin", 0x100000001ULL);
  struct Case {
    const char* name;
    DWORD attributes, high, low;
  } cases[] = {
      {"five.bin", FILE_ATTRIBUTE_ARCHIVE, 0, 5},
      {".hidden", FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN, 0, 0},
      {"ro.txt", FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY, 0, 1},
      {"sub", FILE_ATTRIBUTE_DIRECTORY, 0, 0},
      {"big.bin", FILE_ATTRIBUTE_ARCHIVE, 1, 1},
  };
  for (const Case& c : cases) {
    WIN32_FIND_DATAA fd;
    ASSERT_TRUE(ScopedSearchHandle(FindFirstFileA((scratch / c.name).c_str(), &fd))) << c.name;
    EXPECT_STREQ(fd.cFileName, c.name);
    EXPECT_EQ(fd.dwFileAttributes, c.attributes) << c.name;
    EXPECT_EQ(fd.nFileSizeHigh, c.high) << c.name;
    EXPECT_EQ(fd.nFileSizeLow, c.low) << c.name;
  }
  // A search handle is not closed by CloseHandle; FindClose of a used one fails.
  WIN32_FIND_DATAA fd;
  HANDLE h = FindFirstFileA((scratch / "*").c_str(), &fd);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(FindClose(h));
}

}  // namespace
