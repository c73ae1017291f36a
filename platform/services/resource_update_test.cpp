#include "platform/services/resource_update.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/services/atomic_replace.h"
#include "platform/services/last_failure.h"
#include "platform/pe/checksum.h"
#include "platform/pe/pe_test_image.h"
#include "platform/services/update_test_util.h"
#include "platform/win32.h"
#include "tests/support/scoped_knob.h"
#include "tests/support/test_support.h"

namespace {

using pe::ResourceId;
using testing_support::ReadFileBytes;
using testing_support::ScratchFolder;
using testing_support::WriteFileBytes;
using update_test::FilesIn;
using update_test::Fixture;

// The resource tree of a file, with leaves copied out (the file's bytes go away).
struct Resources {
  bool ok = false;
  pe::ResourceTree tree;
  std::string Leaf(const ResourceId& type, const ResourceId& name, uint16_t language) const {
    const pe::ResourceLeaf* leaf = tree.Find(type, name, language);
    return leaf ? std::string(leaf->data.data(), leaf->data.data() + leaf->data.size()) : "<none>";
  }
};

Resources Read(const std::string& path) {
  Resources r;
  auto bytes = std::make_shared<std::vector<uint8_t>>();
  std::string error;
  pe::Image image;
  r.ok = ReadWholeFile(path.c_str(), *bytes) &&
         pe::ParseImage(bytes->data(), bytes->size(), image, error) &&
         pe::ReadResourceTree(image, bytes->data(), bytes->size(), bytes, r.tree, error);
  return r;
}

// Whether the file's CheckSum field holds the checksum of its bytes (0 when unset).
uint32_t StoredChecksum(const std::string& path, uint32_t& computed) {
  const std::string file = ReadFileBytes(path);
  const uint8_t* data = reinterpret_cast<const uint8_t*>(file.data());
  pe::Image image;
  std::string error;
  if (!pe::ParseImage(data, file.size(), image, error)) return computed = 1;
  computed = pe::ComputeImageChecksum(data, file.size(), image.CheckSumOffset());
  return image.checkSum;
}

const ResourceId kZipres = ResourceId::AsciiName("ZIPRES");
const ResourceId k109 = ResourceId::Number(109);

TEST(ResourceUpdate, BeginRefusesFilesItCannotUpdate) {
  ScratchFolder scratch("resupd");
  WriteFileBytes(scratch / "text.exe", "MZ but nothing more");
  WriteFileBytes(scratch / "readonly.exe", Fixture("stub_reloc.exe"));
  testing_support::SetReadOnly(scratch / "readonly.exe", true);
  struct Case {
    std::string path;
    DWORD error;
  } cases[] = {
      {scratch / "missing.exe", ERROR_FILE_NOT_FOUND},
      {scratch / "no\\such\\folder.exe", ERROR_PATH_NOT_FOUND},
      {scratch / "readonly.exe", ERROR_ACCESS_DENIED},
      {scratch / "text.exe", ERROR_BAD_EXE_FORMAT},
      {scratch.path(), ERROR_ACCESS_DENIED},
  };
  for (const Case& c : cases) {
    SetLastError(0);
    last_failure::Clear();
    ResourceUpdate update;
    EXPECT_FALSE(update.Open(c.path.c_str())) << c.path;
    EXPECT_FALSE(update.IsOpen());
    EXPECT_EQ(GetLastError(), c.error) << c.path;
    // The reason is in the note, for the step that opened the update to frame.
    EXPECT_EQ(last_failure::Last().error, c.error) << c.path;
    EXPECT_FALSE(last_failure::Last().detail.empty()) << c.path;
  }
  ResourceUpdate none;
  EXPECT_FALSE(none.Open(nullptr));
}

TEST(ResourceUpdate, AnUpdateNotOpenOrAlreadyCommittedRefusesEveryCall) {
  char data[] = "data";
  ResourceUpdate update;
  SetLastError(0);
  EXPECT_FALSE(update.Set("ZIPRES", MAKEINTRESOURCE(109), 2052, data, 4));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(update.Remove("ZIPRES", MAKEINTRESOURCE(109), 2052));
  EXPECT_FALSE(update.Commit());
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  // A committed update is over.
  ScratchFolder scratch("resupd");
  WriteFileBytes(scratch / "stub.exe", Fixture("stub_reloc.exe"));
  ASSERT_TRUE(update.Open((scratch / "stub.exe").c_str()));
  EXPECT_TRUE(update.Commit());
  EXPECT_FALSE(update.IsOpen());
  EXPECT_FALSE(update.Commit());
  EXPECT_FALSE(update.Set("ZIPRES", MAKEINTRESOURCE(109), 2052, data, 4));
}

TEST(ResourceUpdate, DiscardLeavesTheFileAsItWas) {
  ScratchFolder scratch("resupd");
  const std::string path = scratch / "stub.exe";
  const std::string before = Fixture("stub_overlay.exe");
  WriteFileBytes(path, before);
  {
    ResourceUpdate update;
    ASSERT_TRUE(update.Open(path.c_str(), true));
    char data[] = "data";
    EXPECT_TRUE(update.Set("ZIPRES", MAKEINTRESOURCE(109), 2052, data, 4));
    // A second Open discards the first update too.
    ASSERT_TRUE(update.Open(path.c_str(), true));
    EXPECT_TRUE(update.Set("ZIPRES", MAKEINTRESOURCE(109), 2052, data, 4));
  }  // discarded when it goes
  EXPECT_TRUE(ReadFileBytes(path) == before);
  EXPECT_EQ(FilesIn(scratch.path()), 1u);
}

TEST(ResourceUpdate, NamesTypesAndLanguagesAsWindowsDoes) {
  ScratchFolder scratch("resupd");
  const std::string path = scratch / "stub.exe";
  WriteFileBytes(path, Fixture("stub_zipres.exe"));
  const Resources before = Read(path);
  ASSERT_TRUE(before.ok);
  ResourceUpdate update;
  ASSERT_TRUE(update.Open(path.c_str()));
  std::vector<char> data = {'n', 'e', 'w'};
  EXPECT_TRUE(update.Set("ZIPRES", MAKEINTRESOURCE(109), 2052, data.data(), 3));
  data[0] = 'X';                                            // the update took a copy
  EXPECT_TRUE(update.Set("#10", "#1", 0, data.data(), 1));  // "#n" is an integer
  EXPECT_TRUE(update.Set("\xD6\xD0\xCE\xC4", "Name", 1033, data.data(), 2));  // GBK 中文
  EXPECT_TRUE(update.Remove("BLOB", MAKEINTRESOURCE(7), 2052));
  EXPECT_TRUE(update.Remove("BLOB", MAKEINTRESOURCE(8), 2052));  // nothing to remove
  EXPECT_FALSE(update.Set("", MAKEINTRESOURCE(8), 2052, data.data(), 1));
  EXPECT_FALSE(update.Set(nullptr, MAKEINTRESOURCE(8), 2052, data.data(), 1));
  EXPECT_FALSE(update.Set("ZIPRES", MAKEINTRESOURCE(8), 2052, nullptr, 5));
  EXPECT_FALSE(update.Set("ZIPRES", MAKEINTRESOURCE(8), 2052, nullptr, 0));  // that is Remove
  EXPECT_TRUE(update.Commit());

  const Resources after = Read(path);
  ASSERT_TRUE(after.ok);
  EXPECT_EQ(after.Leaf(kZipres, k109, 2052), "new");
  EXPECT_EQ(after.Leaf(kZipres, k109, 1033), before.Leaf(kZipres, k109, 1033));
  EXPECT_EQ(after.Leaf(ResourceId::Number(10), ResourceId::Number(1), 0), "X");
  EXPECT_EQ(after.Leaf(ResourceId::Name(u"\u4e2d\u6587"), ResourceId::AsciiName("NAME"), 1033),
            "Xe");
  EXPECT_EQ(after.Leaf(ResourceId::AsciiName("BLOB"), ResourceId::Number(7), 2052), "<none>");
  EXPECT_EQ(after.tree.types.count(ResourceId::AsciiName("BLOB")), 0u);
  EXPECT_EQ(after.Leaf(ResourceId::Number(16), ResourceId::Number(1), 2052),
            before.Leaf(ResourceId::Number(16), ResourceId::Number(1), 2052));
  EXPECT_EQ(FilesIn(scratch.path()), 1u);
}

TEST(ResourceUpdate, DeletingExistingResourcesKeepsOnlyTheNewOnes) {
  ScratchFolder scratch("resupd");
  const std::string path = scratch / "stub.exe";
  ResourceUpdate update;
  ASSERT_TRUE(update_test::OpenUpdateOfFixture(update, path, "stub_zipres.exe", true));
  char data[] = "only";
  EXPECT_TRUE(update.Set("ZIPRES", MAKEINTRESOURCE(109), 2052, data, 4));
  EXPECT_TRUE(update.Commit());
  const Resources after = Read(path);
  ASSERT_TRUE(after.ok);
  EXPECT_EQ(after.tree.LeafCount(), 1u);
  EXPECT_EQ(after.Leaf(kZipres, k109, 2052), "only");
}

TEST(ResourceUpdate, AnImageThatCannotBeLaidOutIsLeftUnchanged) {
  // A section after .rsrc and no room in the headers for another section header.
  pe_test::ImageSpec spec = pe_test::SampleSpec();
  spec.sections.push_back({".tail", pe_test::Bytes("tail"), 0, 0xC0000040});
  spec.fileAlignment = 0x40;
  spec.sizeOfHeaders = 0x240;
  const std::vector<uint8_t> image = pe_test::BuildImage(spec);
  const std::string before(image.begin(), image.end());
  ScratchFolder scratch("resupd");
  const std::string path = scratch / "tight.exe";
  WriteFileBytes(path, before);
  ResourceUpdate update;
  ASSERT_TRUE(update.Open(path.c_str()));
  std::vector<char> big(20000, 'z');
  EXPECT_TRUE(update.Set("ZIPRES", MAKEINTRESOURCE(109), 2052, big.data(), 20000));
  SetLastError(0);
  last_failure::Clear();
  EXPECT_FALSE(update.Commit());
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_EXE_FORMAT));
  EXPECT_EQ(last_failure::Last().error, static_cast<DWORD>(ERROR_BAD_EXE_FORMAT));
  EXPECT_NE(last_failure::Last().detail.find("no room"), std::string::npos);
  EXPECT_TRUE(ReadFileBytes(path) == before);
  EXPECT_EQ(FilesIn(scratch.path()), 1u);
}

// A data file lent whole (the archive of a run): its bytes arrive exactly, whether they are
// copied from the file or written from memory, and the other resources stay.
TEST(ResourceUpdate, ADataFileLentWholeArrivesByteForByte) {
  ScratchFolder scratch("resupd");
  std::string archive(700001, '\0');
  for (size_t i = 0; i < archive.size(); ++i) archive[i] = static_cast<char>((i * 7919) >> 5);
  WriteFileBytes(scratch / "Main.zip", archive);
  const std::string before = Fixture("stub_zipres.exe");
  for (bool inKernel : {true, false}) {
    SCOPED_TRACE(inKernel);
    const testing_support::ScopedKnob<bool> copies(&SetInKernelCopies, inKernel);
    const std::string path = scratch / "stub.exe";
    WriteFileBytes(path, before);
    const Resources original = Read(path);
    ASSERT_TRUE(original.ok);
    SourceFile data;
    ASSERT_TRUE(data.Open((scratch / "Main.zip").c_str(), false));
    ResourceUpdate update;
    ASSERT_TRUE(update.Open(path.c_str()));
    EXPECT_TRUE(update.Borrow("ZIPRES", MAKEINTRESOURCE(109), 2052, data));
    EXPECT_TRUE(update.Commit());
    const Resources after = Read(path);
    ASSERT_TRUE(after.ok);
    EXPECT_TRUE(after.Leaf(kZipres, k109, 2052) == archive);
    EXPECT_EQ(after.Leaf(kZipres, k109, 1033), original.Leaf(kZipres, k109, 1033));
    // A second update made from the first one's file (as the stamping is): still exact.
    ASSERT_TRUE(update.Open(path.c_str()));
    char small[] = "v2";
    EXPECT_TRUE(update.Set(MAKEINTRESOURCE(10), MAKEINTRESOURCE(5), 0, small, 2));
    EXPECT_TRUE(update.Commit());
    const Resources again = Read(path);
    ASSERT_TRUE(again.ok);
    EXPECT_TRUE(again.Leaf(kZipres, k109, 2052) == archive);
    EXPECT_EQ(again.Leaf(ResourceId::Number(10), ResourceId::Number(5), 0), "v2");
    uint32_t computed = 0;
    const uint32_t stored = StoredChecksum(path, computed);
    EXPECT_NE(stored, 0u);  // mingw sets one, so the update must redo it
    EXPECT_EQ(stored, computed);
    EXPECT_EQ(FilesIn(scratch.path()), 2u);
  }
}

}  // namespace
