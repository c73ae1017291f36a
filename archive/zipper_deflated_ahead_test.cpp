// A staged tree archived with files deflated ahead during its copy is byte for byte the
// archive made without them, on any number of threads, also where files were replaced by
// others of the same size after the copy that the store heard of.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/unzipper.h"
#include "archive/zipper.h"
#include "archive/zipper_test_util.h"
#include "engine/copy_observer.h"
#include "engine/deflated_ahead.h"
#include "fsutil/folder_tree.h"
#include "platform/base/thread_kit.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::ReadFileBytes;
using testing_support::RemoveTree;
using testing_support::ScratchFolder;
using testing_support::WriteFileBytes;
using zipper_test::WorkerCount;

struct File {
  std::string name;
  std::string data;
};

// Many small files in a few folders, sizes about the piece, and one of several pieces.
std::vector<File> ProductFiles() {
  std::vector<File> files;
  for (int i = 0; i < 400; ++i) {
    const std::string name = "lib\\m" + std::to_string(i % 9) + "\\f" + std::to_string(i);
    files.push_back({name + (i % 4 == 0 ? ".bin" : ".txt"),
                     i % 4 == 0 ? engine_test::NoiseBytes(i * 31 % 3000 + 1, i)
                                : engine_test::Text(i * 97 % 20000 + 1, i)});
  }
  const size_t piece = kDeflatePieceBytes;
  files.push_back({"big\\piece.dll", engine_test::Structured(piece, 1)});
  files.push_back({"big\\under.dll", engine_test::Structured(piece - 1, 2)});
  files.push_back({"big\\over.dll", engine_test::Structured(piece + 1, 3)});
  files.push_back({"big\\three.dll", engine_test::Structured(3 * piece + 5, 4)});
  return files;
}

// Every seventh file again, same size, other bytes: what a later entry copies over them.
std::vector<File> Replacements(const std::vector<File>& files) {
  std::vector<File> replaced;
  for (size_t i = 0; i < files.size(); i += 7) {
    std::string data = files[i].data;
    data[data.size() / 2] = static_cast<char>(data[data.size() / 2] ^ 0x5A);
    replaced.push_back({files[i].name, data});
  }
  return replaced;
}

class ZipperDeflatedAheadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    files = ProductFiles();
    replaced = Replacements(files);
    for (const File& f : files) WriteFileBytes(scratch / ("product\\" + f.name), f.data);
    for (const File& f : replaced) WriteFileBytes(scratch / ("patch\\" + f.name), f.data);
  }

  // Copies the product, then the patch over it, with `store` (if any) hearing of the first
  // copy only and done before the second: it then keeps the replaced files' old bytes.
  void Stage(DeflatedAhead* store) {
    RemoveTree(scratch / "Main");
    RemoveTree(scratch / "Main.zip");
    if (store != nullptr) {
      const copy_observer::Listen listen(*store);
      ASSERT_TRUE(
          CopyFolder((scratch / "product").c_str(), (scratch / "Main").c_str(), nullptr, 0));
    } else {
      ASSERT_TRUE(
          CopyFolder((scratch / "product").c_str(), (scratch / "Main").c_str(), nullptr, 0));
    }
    if (store != nullptr) store->StopDeflating(true);
    ASSERT_TRUE(CopyFolder((scratch / "patch").c_str(), (scratch / "Main").c_str(), nullptr, 0));
  }

  std::string Archive(unsigned workers, DeflatedAhead* store) {
    WorkerCount count(workers);
    if (store != nullptr) {
      const deflated_ahead::InUse use(*store);
      EXPECT_TRUE(CZipper::ZipFolderContents((scratch / "Main").c_str(), false));
    } else {
      EXPECT_TRUE(CZipper::ZipFolderContents((scratch / "Main").c_str(), false));
    }
    return ReadFileBytes(scratch / "Main.zip");
  }

  ScratchFolder scratch{"zahead"};
  std::vector<File> files;
  std::vector<File> replaced;
};

TEST_F(ZipperDeflatedAheadTest, TheArchiveIsTheSameWithAndWithoutTheStore) {
  Stage(nullptr);
  const std::string without = Archive(1, nullptr);
  ASSERT_FALSE(without.empty());
  // The files of one piece that are not small: the store's part.
  const auto stored = [](const File& f) {
    return f.data.size() >= kSmallestDeflatedAhead && f.data.size() <= kDeflatePieceBytes;
  };
  size_t onePiece = 0, stale = 0;
  for (const File& f : files) onePiece += stored(f) ? 1 : 0;
  for (const File& f : replaced) stale += stored(f) ? 1 : 0;
  ASSERT_GT(stale, 10u);

  for (unsigned workers : {1u, 2u, 6u}) {
    SCOPED_TRACE(workers);
    DeflatedAhead store(3);
    Stage(&store);
    ASSERT_EQ(store.Read().entries, onePiece);
    EXPECT_TRUE(Archive(workers, &store) == without);
    const DeflatedAhead::Counters c = store.Read();
    EXPECT_EQ(c.refused, stale);
    EXPECT_EQ(c.given, onePiece - stale);
    EXPECT_EQ(c.entries, 0u);  // every one was looked up and let go
    EXPECT_EQ(c.bytes, 0u);
    EXPECT_LE(c.peakBytes, kDeflatedAheadBudget);
  }
  EXPECT_EQ(thread_kit::Crew::Live().load(), 0u);

  // The archive holds the replacements, read back by our extractor.
  ASSERT_TRUE(CUnzipper::ExtractArchive((scratch / "Main.zip").c_str(), (scratch / "Out").c_str()));
  for (const File& f : replaced) EXPECT_EQ(ReadFileBytes(scratch / ("Out\\" + f.name)), f.data);
  EXPECT_EQ(ReadFileBytes(scratch / ("Out\\" + files[1].name)), files[1].data);
}

}  // namespace
