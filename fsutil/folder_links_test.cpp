// The walks meet links: a folder link is removed as a link and never entered, a file link
// is deleted as a file (its target stays), and a link of either kind counts 0 bytes.
#include <gtest/gtest.h>

#include "fsutil/folder_tree.h"
#include "fsutil/folder_walk_test_tree.h"
#include "platform/layer_tests/layer_test_util.h"

using testing_support::ReadFileBytes;
using testing_support::ScratchFolder;
using testing_support::WriteFileBytes;

namespace {

// tree\a.txt (10 bytes), tree\sub\b.txt (20), links tree\folder-link -> ..\outside,
// tree\sub\file-link -> ..\..\outside\keep.bin, tree\sub\dangling, tree\sub\loop -> ..;
// outside\keep.bin (1000). False where links cannot be made.
bool MakeLinkedTree(const ScratchFolder& s) {
  WriteFileBytes(s / "outside\\keep.bin", std::string(1000, 'k'));
  WriteFileBytes(s / "tree\\a.txt", std::string(10, 'a'));
  WriteFileBytes(s / "tree\\sub\\b.txt", std::string(20, 'b'));
  return layer_test::MakeLink(s / "tree\\folder-link", "..\\outside", true) &&
         layer_test::MakeLink(s / "tree\\sub\\file-link", "..\\..\\outside\\keep.bin", false) &&
         layer_test::MakeLink(s / "tree\\sub\\dangling", "none", false) &&
         layer_test::MakeLink(s / "tree\\sub\\loop", "..", true);
}

// The names in a folder, "." and ".." left out, comma-separated.
std::string Listing(const std::string& folder) {
  if (GetFileAttributesA(folder.c_str()) == INVALID_FILE_ATTRIBUTES) return "(none)";
  std::string names;
  for (const WIN32_FIND_DATAA& found : testing_support::FolderEntries(folder)) {
    names += (names.empty() ? "" : ",") + std::string(found.cFileName);
  }
  return names;
}

#define MAKE_LINKED_TREE(s)                        \
  if (!MakeLinkedTree(s)) {                        \
    ASSERT_TRUE(layer_test::UnderWine());          \
    GTEST_SKIP() << layer_test::kNoLinksUnderWine; \
  }

TEST(FolderLinks, SizeCountsLinksAsNothing) {
  ScratchFolder s;
  MAKE_LINKED_TREE(s);
  EXPECT_EQ(GetFolderSize((s / "tree").c_str(), 1, nullptr, nullptr, 0), 30);
  EXPECT_EQ(GetFolderSize((s / "tree\\sub").c_str(), 0, nullptr, nullptr, 0), 20);
}

TEST(FolderLinks, DeleteAndEmptyRemoveLinksWithoutEnteringThem) {
  for (bool whole : {true, false}) {
    ScratchFolder s;
    MAKE_LINKED_TREE(s);
    const std::string tree = s / "tree";
    if (whole) {
      EXPECT_TRUE(DeleteFolder(tree.c_str(), nullptr, 1));
      EXPECT_EQ(GetFileAttributesA(tree.c_str()), INVALID_FILE_ATTRIBUTES);
    } else {
      EXPECT_TRUE(EmptyFolder(tree.c_str(), 1, nullptr, nullptr, 1));
      EXPECT_EQ(Listing(tree), "");
    }
    EXPECT_EQ(ReadFileBytes(s / "outside\\keep.bin"), std::string(1000, 'k')) << whole;
  }
}

TEST(FolderLinks, DeleteFolderOfALinkRemovesTheLinkAlone) {
  ScratchFolder s;
  WriteFileBytes(s / "outside\\keep.bin", "k");
  if (!layer_test::MakeLink(s / "top-link", "outside", true)) {
    ASSERT_TRUE(layer_test::UnderWine());
    GTEST_SKIP() << layer_test::kNoLinksUnderWine;
  }
  EXPECT_TRUE(DeleteFolder((s / "top-link").c_str(), nullptr, 1));
  EXPECT_EQ(GetFileAttributesA((s / "top-link").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(ReadFileBytes(s / "outside\\keep.bin"), "k");
}

}  // namespace
