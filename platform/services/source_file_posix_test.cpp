// The native side of SourceFile: a mapped file cut short by someone else must never end the
// process, and is reported as changed.
#include "platform/services/source_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "platform/layer_tests/posix_test_path.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::ScratchFolder;
using testing_support::WriteFileBytes;

const DWORD kFileChanged = 1006;  // ERROR_FILE_INVALID

TEST(SourceFilePosix, IsMappedAndKeepsADescriptorToCopyFrom) {
  ScratchFolder scratch("source");
  WriteFileBytes(scratch / "data.bin", std::string(100000, 'd'));
  SourceFile file;
  ASSERT_TRUE(file.Open((scratch / "data.bin").c_str(), false));
  EXPECT_TRUE(file.Mapped());
  EXPECT_GE(file.Descriptor(), 0);
}

TEST(SourceFilePosix, ReadsHeldBytesThroughTheFile) {
  ScratchFolder scratch("source");
  std::string bytes(300000, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 13 + (i >> 8));
  WriteFileBytes(scratch / "data.bin", bytes);
  SourceFile file;
  ASSERT_TRUE(file.Open((scratch / "data.bin").c_str(), false));
  std::string into(100001, '\0');
  uint8_t* out = reinterpret_cast<uint8_t*>(&into[0]);
  ASSERT_TRUE(file.ReadThrough(file.data() + 4097, into.size(), out));
  EXPECT_TRUE(into == bytes.substr(4097, into.size()));
  EXPECT_FALSE(file.ReadThrough(file.data() + 250000, into.size(), out));  // past the end
  EXPECT_FALSE(file.ReadThrough(bytes.data(), 10, out));                   // not held
  ASSERT_EQ(truncate(NativeTestPath(scratch / "data.bin").c_str(), 5000), 0);
  EXPECT_FALSE(file.ReadThrough(file.data() + 4097, into.size(), out));  // cut short meanwhile
}

TEST(SourceFilePosix, AFileCutShortReadsAsZerosAndIsNoLongerIntact) {
  ScratchFolder scratch("source");
  const long page = sysconf(_SC_PAGESIZE);
  WriteFileBytes(scratch / "data.bin", std::string(4 * page, 'd'));
  SourceFile file;
  ASSERT_TRUE(file.Open((scratch / "data.bin").c_str(), false));
  EXPECT_TRUE(file.StillIntact());
  ASSERT_EQ(truncate(NativeTestPath(scratch / "data.bin").c_str(), page), 0);
  const volatile uint8_t* bytes = file.data();
  EXPECT_EQ(bytes[0], 'd');
  EXPECT_EQ(bytes[3 * page + 7], 0);  // a lost page: zeros, not a fault
  SetLastError(0);
  EXPECT_FALSE(file.StillIntact());
  EXPECT_EQ(GetLastError(), kFileChanged);
}

TEST(SourceFilePosix, AShorterFileIsNoticedEvenWhereNothingWasRead) {
  ScratchFolder scratch("source");
  WriteFileBytes(scratch / "data.bin", std::string(10000, 'd'));
  SourceFile file;
  ASSERT_TRUE(file.Open((scratch / "data.bin").c_str(), false));
  ASSERT_EQ(truncate(NativeTestPath(scratch / "data.bin").c_str(), 9999), 0);
  EXPECT_FALSE(file.StillIntact());
}

// Many files held at once: more than the guard watches still open, read into memory.
TEST(SourceFilePosix, ManyFilesAtOnceAllHoldTheirBytes) {
  ScratchFolder scratch("source");
  std::vector<std::unique_ptr<SourceFile>> files;
  for (int i = 0; i < 40; ++i) {
    const std::string path = scratch / ("f" + std::to_string(i));
    WriteFileBytes(path, std::string(5000, static_cast<char>('a' + i % 26)));
    files.push_back(std::make_unique<SourceFile>());
    ASSERT_TRUE(files.back()->Open(path.c_str(), false)) << i;
  }
  for (int i = 0; i < 40; ++i) {
    EXPECT_EQ(files[i]->data()[4999], static_cast<uint8_t>('a' + i % 26)) << i;
    EXPECT_TRUE(files[i]->StillIntact()) << i;
  }
}

}  // namespace
