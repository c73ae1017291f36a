// Folder walks on several threads write the same archive, byte for byte, as on one, with
// the same results and counters, also where files fail and where the entry cap is met.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/zipper_test_util.h"
#include "archive/zipper.h"
#include "archive/zipper_state.h"
#include "engine/piece_deflate.h"
#include "platform/base/thread_kit.h"
#include "platform/services/last_failure.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::MakeFolders;
using testing_support::ReadFileBytes;
using testing_support::ScratchFolder;
using testing_support::WriteFileBytes;

using engine_test::Structured;
using engine_test::Text;
using zipper_test::WorkerCount;

// Everything a walk meets: empty and tiny files, sizes about the read steps, text and
// binary, large files of many output blocks, nested and empty folders, dotted names,
// a folder with many entries.
void MakeVariedTree(const std::string& root) {
  WriteFileBytes(root + "\\empty.txt", "");
  WriteFileBytes(root + "\\one.bin", "\x01");
  WriteFileBytes(root + "\\readme.txt", "Read me.\r\n");
  for (size_t size : {2047u, 2048u, 2049u, 4096u, 65535u, 65536u, 262144u, 262145u}) {
    WriteFileBytes(root + "\\steps\\t" + std::to_string(size) + ".txt", Text(size, size));
    WriteFileBytes(root + "\\steps\\n" + std::to_string(size) + ".bin",
                   zipper_test::NoiseBytes(size, static_cast<uint32_t>(size)));
  }
  // Larger than the head's blocks in flight, once compressible and once not.
  WriteFileBytes(root + "\\bin\\large.dll", Structured(9u << 20, 3));
  WriteFileBytes(root + "\\bin\\noise.pak", zipper_test::NoiseBytes(6u << 20, 4));
  WriteFileBytes(root + "\\bin\\text.log", Text(3u << 20, 5));
  // About every piece boundary, and many pieces: the pieces of one file are deflated on
  // several threads and must still join in the same way.
  const size_t piece = kDeflatePieceBytes;
  for (size_t size : {piece - 1, piece, piece + 1, 4 * piece + 7}) {
    std::string name = root + "\\pieces\\p" + std::to_string(size);
    WriteFileBytes(name + ".bin", zipper_test::NoiseBytes(size, static_cast<uint32_t>(size)));
    WriteFileBytes(name + ".txt", Text(size, static_cast<uint32_t>(size)));
    WriteFileBytes(name + ".zero", std::string(size, '\0'));
  }
  WriteFileBytes(root + "\\a\\b\\c\\d\\deep.txt", "deep");
  MakeFolders(root + "\\a\\b\\empty");
  MakeFolders(root + "\\void");
  WriteFileBytes(root + "\\lib.old\\x.ini", "[x]\r\ny=1\r\n");
  WriteFileBytes(root + "\\.git\\config", "left out");
  WriteFileBytes(root + "\\a\\.hidden", "left out");
  for (int i = 0; i < 300; ++i) {
    std::string name = root + "\\many\\f" + std::to_string(i % 7) + "\\n" + std::to_string(i);
    WriteFileBytes(name + (i % 3 == 0 ? ".dat" : ".txt"),
                   i % 3 == 0 ? zipper_test::NoiseBytes(i, i) : Text(i * 13 % 500, i));
  }
}

const unsigned kCounts[] = {2, 3, 8};

class ParallelZipperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tree = scratch / "Main";
    MakeVariedTree(tree);
    zipper_test::SetWriteTime(tree + "\\readme.txt", zipper_test::LocalTime(2021, 2, 3, 4, 5, 6));
  }

  // The archive of ZipFolderContents with the given number of workers.
  std::string Contents(unsigned workers, bool expected = true) {
    WorkerCount count(workers);
    EXPECT_EQ(CZipper::ZipFolderContents(tree.c_str(), false), expected) << workers;
    return ReadFileBytes(scratch / "Main.zip");
  }

  ScratchFolder scratch{"pzip"};
  std::string tree;
};

TEST_F(ParallelZipperTest, FolderContentsAreByteForByteTheSame) {
  std::string one = Contents(1);
  zipper_test::Directory d = zipper_test::ReadDirectory(one);
  // 3 files at the top, steps\ 17, pieces\ 13, bin\ 4, a\ 6, void\, lib.old\ 2, many\ 308.
  ASSERT_EQ(d.records.size(), 354u);
  for (const zipper_test::Record& r : d.records) EXPECT_EQ(r.internalAttributes, 0u) << r.name;
  for (unsigned workers : kCounts) EXPECT_TRUE(Contents(workers) == one) << workers;
}

TEST_F(ParallelZipperTest, WholeAndFlattenedFoldersAreTheSame) {
  for (bool flatten : {false, true}) {
    std::string one;
    for (unsigned workers : {1u, 4u}) {
      WorkerCount count(workers);
      ASSERT_TRUE(CZipper::ZipFolderWhole((scratch.full() + "\\Main\\many").c_str(), flatten));
      std::string bytes = ReadFileBytes(scratch / "Main\\many.zip");
      if (workers == 1) {
        one = bytes;
      } else {
        EXPECT_TRUE(bytes == one) << flatten;
      }
    }
  }
}

// The object interface: two folders into one archive, with results and counters.
struct Added {
  bool first = false;
  bool second = false;
  ZipperInfo info;
  std::string bytes;
};

class ObjectCase {
 public:
  ObjectCase(const ScratchFolder& scratch, uint32_t entriesSoFar)
      : scratch_(scratch), entriesSoFar_(entriesSoFar) {}

  Added Add(unsigned workers) const {
    WorkerCount count(workers);
    Added a;
    std::string archive = scratch_ / "obj.zip";
    {
      CZipper zipper(archive.c_str(), (scratch_.full() + "\\Main").c_str(), false);
      // As far as it knows, the archiver has already written some entries.
      ZipperTestSeam::SetEntryCount(zipper, entriesSoFar_);
      a.first = zipper.AddFolder((scratch_.full() + "\\Main\\a").c_str(), false, false);
      a.second = zipper.AddFolder((scratch_.full() + "\\Main\\many").c_str(), false, true);
      zipper.GetInfo(a.info);
      EXPECT_TRUE(zipper.CloseArchive());
    }
    a.bytes = ReadFileBytes(archive);
    return a;
  }

 private:
  const ScratchFolder& scratch_;
  uint32_t entriesSoFar_;
};

void ExpectSame(const Added& one, const Added& many, unsigned workers) {
  SCOPED_TRACE(workers);
  EXPECT_EQ(many.first, one.first);
  EXPECT_EQ(many.second, one.second);
  EXPECT_EQ(many.info.fileCount, one.info.fileCount);
  EXPECT_EQ(many.info.folderCount, one.info.folderCount);
  EXPECT_EQ(many.info.uncompressedBytes, one.info.uncompressedBytes);
  EXPECT_TRUE(many.bytes == one.bytes);
}

TEST_F(ParallelZipperTest, ObjectInterfaceCountsTheSame) {
  ObjectCase objects(scratch, 0);
  Added one = objects.Add(1);
  EXPECT_TRUE(one.first && one.second);
  EXPECT_EQ(one.info.folderCount, 5 + 8);  // a with four below it; many with seven
  for (unsigned workers : kCounts) ExpectSame(one, objects.Add(workers), workers);
}

TEST_F(ParallelZipperTest, EntryCapIsMetAtTheSamePlace) {
  // The cap falls inside the first folder's subtree and again inside the second walk:
  // folders whose entry is refused are not entered, and no later file is counted.
  for (uint32_t room : {1u, 2u, 6u, 40u}) {
    SCOPED_TRACE(room);
    ObjectCase objects(scratch, CZipper::kMaxEntries - room);
    Added one = objects.Add(1);
    EXPECT_FALSE(one.second);
    for (unsigned workers : kCounts) ExpectSame(one, objects.Add(workers), workers);
  }
}

TEST_F(ParallelZipperTest, LockedFilesFailTheSameWay) {
  HANDLE holders[2];
  const std::string locked[2] = {tree + "\\many\\f3\\n3.dat", tree + "\\bin\\large.dll"};
  for (int i = 0; i < 2; ++i) {
    holders[i] = CreateFileA(locked[i].c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(holders[i], INVALID_HANDLE_VALUE);
  }
  for (unsigned workers : {1u, 4u}) {
    Contents(workers, false);
    EXPECT_FALSE(testing_support::FileExists(scratch / "Main.zip")) << workers;
  }
  // Through the object interface the archive stays: the same entries are missing.
  ObjectCase objects(scratch, 0);
  Added one = objects.Add(1);
  EXPECT_FALSE(one.second);
  for (unsigned workers : kCounts) ExpectSame(one, objects.Add(workers), workers);
  for (HANDLE h : holders) CloseHandle(h);
}

// An archiver whose entry cap leaves room for `room` more entries.
struct CappedZipper : CZipper {
  CappedZipper(const char* archivePath, const char* root, uint32_t room)
      : CZipper(archivePath, root, false) {
    ZipperTestSeam::SetEntryCount(*this, CZipper::kMaxEntries - room);
  }
};

TEST(ZipperWalkRules, AFolderWhoseEntryFailsIsNeitherCountedBelowNorEntered) {
  // top\sub\inner\deeper\z.txt and top\sub\inner\x.txt; the cap refuses the entry of
  // sub (no room) or of inner (room for sub's): the folder itself is counted, nothing
  // below it is counted or written, and the note names the folder.
  ScratchFolder scratch("zrules");
  const std::string root = scratch.full() + "\\Main";
  testing_support::WriteFileBytes(root + "\\top\\sub\\inner\\deeper\\z.txt", "z");
  testing_support::WriteFileBytes(root + "\\top\\sub\\inner\\x.txt", "x");
  struct Case {
    uint32_t room;
    int folders;  // the top folder's own count, sub, and inner when sub was written
    const char* failed;
    size_t entries;
  };
  for (const Case& c : {Case{0, 2, "\\top\\sub", 0}, Case{1, 3, "\\top\\sub\\inner", 1}}) {
    for (unsigned workers : {1u, 2u, 8u}) {
      SCOPED_TRACE(std::to_string(c.room) + " room, " + std::to_string(workers) + " workers");
      WorkerCount count(workers);
      const std::string archive = scratch / "rules.zip";
      ZipperInfo info;
      {
        CappedZipper zipper(archive.c_str(), root.c_str(), c.room);
        last_failure::Clear();
        EXPECT_FALSE(zipper.AddFolder((root + "\\top").c_str(), false, true));
        const last_failure::Failure note = last_failure::Last();
        EXPECT_EQ(note.action, "cannot write the folder entry of");
        EXPECT_EQ(note.path, root + c.failed);
        zipper.GetInfo(info);
        EXPECT_TRUE(zipper.CloseArchive());
      }
      EXPECT_EQ(info.folderCount, c.folders);
      EXPECT_EQ(info.fileCount, 0);
      EXPECT_EQ(zipper_test::ReadDirectory(ReadFileBytes(archive)).records.size(), c.entries);
    }
  }
}

TEST(ZipperWalkRules, TheEntryCapIsMetAtTheLastEntryThatFits) {
  // Room for three entries in a folder of five files: three are written and counted, the
  // fourth is refused with the cap's note, and the walk fails.
  ScratchFolder scratch("zcap");
  const std::string root = scratch.full() + "\\Main";
  for (int i = 0; i < 5; ++i)
    testing_support::WriteFileBytes(root + "\\top\\f" + std::to_string(i), std::string(i, 'x'));
  for (unsigned workers : {1u, 4u}) {
    SCOPED_TRACE(workers);
    WorkerCount count(workers);
    const std::string archive = scratch / "cap.zip";
    ZipperInfo info;
    {
      CappedZipper zipper(archive.c_str(), root.c_str(), 3);
      last_failure::Clear();
      EXPECT_FALSE(zipper.AddFolder((root + "\\top").c_str(), false, true));
      EXPECT_EQ(last_failure::Last().action, "cannot add");
      EXPECT_NE(last_failure::Last().detail.find("65535 entries"), std::string::npos);
      zipper.GetInfo(info);
      EXPECT_TRUE(zipper.CloseArchive());
    }
    EXPECT_EQ(info.fileCount, 3);
    EXPECT_EQ(info.folderCount, 1);
    EXPECT_EQ(zipper_test::ReadDirectory(ReadFileBytes(archive)).records.size(), 3u);
  }
}

TEST(ZipperWalkRules, AWalkOfOneFolderStartsAThreadOnlyToDeflate) {
  // One file in one folder: one deflate worker, no walk thread, no listing helper. A
  // deeper tree gets its walk thread and listing helpers as well.
  ScratchFolder scratch("zlazy");
  testing_support::WriteFileBytes(scratch / "One\\only.txt", "only");
  testing_support::WriteFileBytes(scratch / "Deep\\a\\b\\c.txt", "c");
  testing_support::WriteFileBytes(scratch / "Deep\\d\\e.txt", "e");
  WorkerCount count(8);
  unsigned long long before = thread_kit::Crew::Ever().load();
  ASSERT_TRUE(CZipper::ZipFolderContents((scratch / "One").c_str(), false));
  EXPECT_EQ(thread_kit::Crew::Ever().load() - before, 1u);
  before = thread_kit::Crew::Ever().load();
  ASSERT_TRUE(CZipper::ZipFolderContents((scratch / "Deep").c_str(), false));
  EXPECT_GE(thread_kit::Crew::Ever().load() - before, 3u);
  EXPECT_EQ(thread_kit::Crew::Live().load(), 0u);
}

}  // namespace
