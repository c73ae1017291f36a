// Files deflated in pieces on several threads: the archive is byte for byte the one of a
// single thread, its sizes and CRCs are those of the files, and our extractor gives the
// files back.
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include <zlib.h>

#include "archive/unzipper.h"
#include "archive/zipper.h"
#include "archive/zipper_test_util.h"
#include "engine/engine_test_util.h"
#include "engine/piece_deflate.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::ReadFileBytes;
using testing_support::ScratchFolder;
using zipper_test::WorkerCount;

// The single-worker archive is kept as the reference, so 1 has to stay first in the list of
// counts. Every run writes the same Main.zip, which means the extraction at the end reads the
// archive of the last run, the one on 16 workers.
TEST(ZipperPiecesTest, PieceBoundariesOnAnyNumberOfThreads) {
  ScratchFolder scratch("zpieces");
  std::vector<zipper_test::Entry> files = zipper_test::PieceTree(scratch / "Main");
  std::string one;
  for (unsigned workers : {1u, 2u, 5u, 16u}) {
    SCOPED_TRACE(workers);
    WorkerCount count(workers);
    ASSERT_TRUE(CZipper::ZipFolderContents((scratch / "Main").c_str(), false));
    std::string bytes = ReadFileBytes(scratch / "Main.zip");
    if (workers == 1) {
      one = bytes;
    } else {
      // A plain comparison inside EXPECT_TRUE keeps gtest from printing two whole binary archives
      // when they differ.
      EXPECT_TRUE(bytes == one);
    }
  }

  zipper_test::Directory d = zipper_test::ReadDirectory(one);
  ASSERT_EQ(d.records.size(), files.size());
  for (const zipper_test::Record& r : d.records) {
    SCOPED_TRACE(r.name);
    const zipper_test::Entry* file = nullptr;
    for (const zipper_test::Entry& f : files) {
      if (f.name == r.name) file = &f;
    }
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(r.uncompressedSize, file->data.size());
    // The CRC starts from 0 and runs over the whole file, so the empty files give 0.
    EXPECT_EQ(r.crc, crc32(0, reinterpret_cast<const Bytef*>(file->data.data()),
                           static_cast<uInt>(file->data.size())));
    // Bit 0 of this zip field marks text. The .txt entries must leave it clear like the others.
    EXPECT_EQ(r.internalAttributes, 0u);
    // The size condition leaves out the files of 0 and 1 byte: their bound would be size / 100 =
    // 0, which no compressed size can be below.
    if (file->name.find(".zero") != std::string::npos && file->data.size() > 100000) {
      EXPECT_LT(r.compressedSize, file->data.size() / 100);  // deflated, not stored
    }
  }

  ASSERT_TRUE(CUnzipper::ExtractArchive((scratch / "Main.zip").c_str(), (scratch / "Out").c_str()));
  for (const zipper_test::Entry& f : files) {
    EXPECT_TRUE(ReadFileBytes(scratch / ("Out\\" + f.name)) == f.data) << f.name;
  }
}

// The walk supplies both the reference bytes and the order. Its directory is replayed through
// AddFile, so entry i of one archive can be compared with entry i of the other.
TEST(ZipperPiecesTest, AddedFilesGiveTheWalksBytes) {
  // The object interface deflates on the calling thread, with the same pieces.
  ScratchFolder scratch("zadd");
  std::vector<zipper_test::Entry> files = zipper_test::PieceTree(scratch / "Main");
  {
    WorkerCount count(4);
    ASSERT_TRUE(CZipper::ZipFolderContents((scratch / "Main").c_str(), false));
  }
  std::string walked = ReadFileBytes(scratch / "Main.zip");
  {
    CZipper zipper((scratch / "one.zip").c_str(), (scratch.full() + "\\Main").c_str(), false);
    for (const zipper_test::Record& r : zipper_test::ReadDirectory(walked).records) {
      ASSERT_TRUE(zipper.AddFile((scratch.full() + "\\Main\\" + r.name).c_str(), false));
    }
    // The central directory is written at the close, so the archive can only be read back after
    // this.
    ASSERT_TRUE(zipper.CloseArchive());
  }
  std::string added = ReadFileBytes(scratch / "one.zip");
  zipper_test::Directory a = zipper_test::ReadDirectory(added);
  zipper_test::Directory w = zipper_test::ReadDirectory(walked);
  ASSERT_EQ(a.records.size(), w.records.size());
  for (size_t i = 0; i < a.records.size(); ++i) {
    SCOPED_TRACE(w.records[i].name);
    EXPECT_EQ(a.records[i].crc, w.records[i].crc);
    EXPECT_EQ(a.records[i].compressedSize, w.records[i].compressedSize);
    // Compares the deflated data alone, each at its own offset, so an entry need not sit at the
    // same position in both archives.
    EXPECT_TRUE(added.compare(zipper_test::DataOffset(added, a.records[i]),
                              a.records[i].compressedSize, walked,
                              zipper_test::DataOffset(walked, w.records[i]),
                              w.records[i].compressedSize) == 0);
  }
}

TEST(ZipperPiecesTest, WholePiecesEndWithTheirLastRealPiece) {
  // A file of at most one piece is deflated whole; a larger one ends with its last real
  // piece deflated whole, after pieces that each end in an empty stored block, and never
  // with an empty final piece (01 00 00 ff ff) after a file of whole pieces.
  ScratchFolder scratch("zwhole");
  const size_t piece = kDeflatePieceBytes;
  const size_t sizes[] = {piece - 1, piece, piece + 1, 2 * piece, 5 * piece};
  for (size_t size : sizes) {
    // The size is also the seed of the text, so the check below can rebuild a file's contents from
    // the entry's uncompressed size alone.
    testing_support::WriteFileBytes(scratch / ("Main\\f" + std::to_string(size)),
                                    engine_test::Text(size, static_cast<uint32_t>(size)));
  }
  for (unsigned workers : {1u, 4u}) {
    WorkerCount count(workers);
    ASSERT_TRUE(CZipper::ZipFolderContents((scratch / "Main").c_str(), false));
    const std::string archive = ReadFileBytes(scratch / "Main.zip");
    const zipper_test::Directory d = zipper_test::ReadDirectory(archive);
    ASSERT_EQ(d.records.size(), std::size(sizes));
    for (const zipper_test::Record& r : d.records) {
      SCOPED_TRACE(r.name + " on " + std::to_string(workers));
      const std::string data = engine_test::Text(r.uncompressedSize, r.uncompressedSize);
      const std::string raw = archive.substr(zipper_test::DataOffset(archive, r), r.compressedSize);
      bool ended = false;
      EXPECT_TRUE(engine_test::Inflate(raw, ended) == data);
      EXPECT_TRUE(ended);
      // Start of the last piece that holds data. The - 1 matters for whole pieces: a file of 2 *
      // piece gives piece, not 2 * piece, which would leave an empty last piece. A file of piece +
      // 1 also gives piece, one of exactly piece gives 0. A size of 0 would wrap around, so the
      // list has none.
      const size_t lastStart = (data.size() - 1) / piece * piece;
      const std::vector<unsigned char> last =
          engine_test::Libdeflate(data.substr(lastStart), kDeflateLevel);
      // Stops the test before the subtraction below could wrap around.
      ASSERT_GE(raw.size(), last.size());
      EXPECT_TRUE(raw.compare(raw.size() - last.size(), last.size(),
                              reinterpret_cast<const char*>(last.data()), last.size()) == 0);
      const std::string before = raw.substr(0, raw.size() - last.size());
      if (lastStart == 0) {
        EXPECT_TRUE(before.empty());
      } else {
        ASSERT_GE(before.size(), 4u);
        // These are the length 0 and its complement, the end of an empty stored block. The
        // explicit 4 is needed because the literal starts with NUL bytes.
        EXPECT_EQ(before.substr(before.size() - 4), std::string("\0\0\xff\xff", 4));
      }
    }
  }
}

}  // namespace
