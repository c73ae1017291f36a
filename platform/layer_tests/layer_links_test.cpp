// Symbolic links as Windows reports and removes them: a folder link is a folder with the
// reparse-point bit, removed by RemoveDirectoryA (the link alone, never its target's
// content); a file link (a dangling one too) is a file with that bit, removed by DeleteFileA.
// A link is listed as itself: size 0.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "platform/layer_tests/layer_test_util.h"
#include "tests/support/test_support.h"

using layer_test::ErrorAfter;
using testing_support::ScratchFolder;
using testing_support::WriteFileBytes;

namespace {

struct Listed {
  DWORD attributes = INVALID_FILE_ATTRIBUTES;
  unsigned long long size = ~0ull;
};

Listed Find(const std::string& path) {
  Listed listed;
  WIN32_FIND_DATAA found;
  if (!ScopedSearchHandle(FindFirstFileA(path.c_str(), &found))) return listed;
  listed.attributes = found.dwFileAttributes;
  listed.size = (static_cast<unsigned long long>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
  return listed;
}

TEST(LayerLinks, AttributesAndRemovalAsWindowsSplitsThem) {
  const DWORD kFolderLink = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
  const DWORD kFileLink = FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_REPARSE_POINT;
  struct Case {
    const char* link;
    const char* target;
    bool toFolder;
    DWORD attributes;
    unsigned long removeDirectoryError, deleteFileError;  // the other call then removes it
  } cases[] = {
      {"folder-link", "target", true, kFolderLink, 0, 5},
      {"file-link", "target\\f.txt", false, kFileLink, 267, 0},
      {"dangling", "none", false, kFileLink, 267, 0},
      {".hidden-link", "target", true, kFolderLink | FILE_ATTRIBUTE_HIDDEN, 0, 5},
  };
  for (const Case& c : cases) {
    ScratchFolder scratch("links");
    WriteFileBytes(scratch / "target\\f.txt", "content");
    testing_support::SetReadOnly(scratch / "target\\f.txt", true);  // a link has its own
    const std::string link = scratch / c.link;
    if (!layer_test::MakeLink(link, c.target, c.toFolder)) {
      ASSERT_TRUE(layer_test::UnderWine()) << c.link;
      GTEST_SKIP() << layer_test::kNoLinksUnderWine;
    }
    EXPECT_EQ(GetFileAttributesA(link.c_str()), c.attributes) << c.link;
    Listed listed = Find(link);
    EXPECT_EQ(listed.attributes, c.attributes) << c.link;
    EXPECT_EQ(listed.size, 0ull) << c.link;

    // The wrong call first: refused, the link stays; then the right one removes the link.
    const bool folder = c.removeDirectoryError == 0;
    EXPECT_EQ(ErrorAfter(folder ? DeleteFileA(link.c_str()) : RemoveDirectoryA(link.c_str())),
              folder ? c.deleteFileError : c.removeDirectoryError)
        << c.link;
    EXPECT_EQ(GetFileAttributesA(link.c_str()), c.attributes) << c.link;
    EXPECT_EQ(ErrorAfter(folder ? RemoveDirectoryA(link.c_str()) : DeleteFileA(link.c_str())), 0ul)
        << c.link;
    EXPECT_EQ(GetFileAttributesA(link.c_str()), INVALID_FILE_ATTRIBUTES) << c.link;
    EXPECT_EQ(testing_support::ReadFileBytes(scratch / "target\\f.txt"), "content") << c.link;
  }
}

// A folder below a dangling link: Windows follows the link to its missing target, so the
// path is not found (3); nothing is created where the link points.
TEST(LayerLinks, FolderBelowADanglingLinkIsPathNotFound) {
  ScratchFolder scratch("dangle");
  if (!layer_test::MakeLink(scratch / "setup_pkg", "nowhere", false)) {
    ASSERT_TRUE(layer_test::UnderWine());
    GTEST_SKIP() << layer_test::kNoLinksUnderWine;
  }
  EXPECT_EQ(ErrorAfter(CreateDirectoryA((scratch / "setup_pkg\\output").c_str(), nullptr)), 3ul);
  EXPECT_EQ(_mkdir((scratch / "setup_pkg\\output").c_str()), -1);
  EXPECT_EQ(GetLastError(), 3ul);
  EXPECT_EQ(GetFileAttributesA((scratch / "nowhere").c_str()), INVALID_FILE_ATTRIBUTES);
}

// Opening through a link as Windows opens a symbolic link: reading a file link reads its
// target, a dangling one is not found (2), and a folder link opens only as a folder does,
// with backup semantics; a name spelt in another case finds the link all the same.
TEST(LayerLinks, OpensFollowTheLink) {
  struct Case {
    const char* link;
    const char* target;
    bool toFolder;
    DWORD flags;
    unsigned long error;
  } cases[] = {
      {"file-link", "target\\f.txt", false, FILE_ATTRIBUTE_NORMAL, 0},
      {"dangling", "none", false, FILE_ATTRIBUTE_NORMAL, 2},
      {"folder-link", "target", true, FILE_ATTRIBUTE_NORMAL, 5},
      {"folder-link", "target", true, FILE_FLAG_BACKUP_SEMANTICS, 0},
  };
  for (const Case& c : cases) {
    ScratchFolder scratch("openlinks");
    WriteFileBytes(scratch / "target\\f.txt", "content");
    if (!layer_test::MakeLink(scratch / c.link, c.target, c.toFolder)) {
      ASSERT_TRUE(layer_test::UnderWine()) << c.link;
      GTEST_SKIP() << layer_test::kNoLinksUnderWine;
    }
    std::string upper = c.link;
    for (char& ch : upper) ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
    for (const std::string& name : {std::string(c.link), upper}) {
      ScopedFileHandle h(CreateFileA((scratch / name).c_str(), GENERIC_READ, FILE_SHARE_READ,
                                     nullptr, OPEN_EXISTING, c.flags, nullptr));
      EXPECT_EQ(h.valid() ? 0ul : GetLastError(), c.error) << name << " " << c.flags;
      if (!h.valid() || c.toFolder) continue;
      char buffer[16] = {};
      DWORD got = 0;
      EXPECT_TRUE(ReadFile(h.get(), buffer, sizeof buffer, &got, nullptr)) << name;
      EXPECT_EQ(std::string(buffer, got), "content") << name;
    }
  }
}

}  // namespace
