// The archive streams under minizip: the size cap of the classic layout, exactly.
#include "platform/services/zip_io.h"

#include <gtest/gtest.h>

#include <string>

#include <minizip/zip.h>

#include "tests/support/test_support.h"

namespace {

using testing_support::ReadFileBytes;
using testing_support::ScratchFolder;

std::string Noise(size_t n) {
  std::string s(n, '\0');
  uint32_t seed = 7;
  for (char& c : s) {
    seed = seed * 1103515245u + 12345u;
    c = static_cast<char>(seed >> 23);
  }
  return s;
}

// Writes one entry of noise (larger than the stream's window) through streams capped at
// maxBytes; true when every minizip call succeeded.
bool WriteCapped(const std::string& path, uint32_t maxBytes) {
  zlib_filefunc_def io;
  FillZipFileFunctions(&io, maxBytes);
  zipFile zip = zipOpen2(path.c_str(), APPEND_STATUS_CREATE, nullptr, &io);
  if (zip == nullptr) return false;
  zip_fileinfo info = {};
  bool ok = zipOpenNewFileInZip(zip, "noise.bin", &info, nullptr, 0, nullptr, 0, nullptr,
                                Z_DEFLATED, Z_DEFAULT_COMPRESSION) == ZIP_OK;
  static const std::string data = Noise(600 * 1024);
  ok = ok && zipWriteInFileInZip(zip, data.data(), static_cast<unsigned>(data.size())) == ZIP_OK;
  ok = zipCloseFileInZip(zip) == ZIP_OK && ok;
  return zipClose(zip, nullptr) == ZIP_OK && ok;
}

TEST(ZipIo, ArchivesStopAtTheCap) {
  ScratchFolder scratch("zipio");
  std::string path = scratch / "a.zip";
  ASSERT_TRUE(WriteCapped(path, kZipMaxArchiveBytes));
  uint32_t size = static_cast<uint32_t>(ReadFileBytes(path).size());
  ASSERT_GT(size, 600u * 1024);

  EXPECT_TRUE(WriteCapped(path, size));  // exactly at the cap
  EXPECT_EQ(ReadFileBytes(path).size(), size);
  EXPECT_FALSE(WriteCapped(path, size - 1));
  EXPECT_LE(ReadFileBytes(path).size(), size - 1);
  EXPECT_FALSE(WriteCapped(path, 64 * 1024));
}

TEST(ZipIo, OpenFailsForMissingFoldersAndFiles) {
  ScratchFolder scratch("zipio");
  zlib_filefunc_def io;
  FillZipFileFunctions(&io);
  EXPECT_EQ(zipOpen2((scratch / "missing\\a.zip").c_str(), APPEND_STATUS_CREATE, nullptr, &io),
            nullptr);
  EXPECT_EQ(zipOpen2((scratch / "none.zip").c_str(), APPEND_STATUS_CREATEAFTER, nullptr, &io),
            nullptr);
  EXPECT_EQ(zipOpen2(scratch.path().c_str(), APPEND_STATUS_CREATE, nullptr, &io), nullptr);
}

}  // namespace
