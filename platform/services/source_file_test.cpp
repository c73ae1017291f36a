// A whole file held for an update: what both builds promise.
#include "platform/services/source_file.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/test_support.h"

namespace {

using testing_support::ScratchFolder;
using testing_support::WriteFileBytes;

std::string Pattern(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131) ^ (i >> 9));
  return bytes;
}

TEST(SourceFile, HoldsTheWholeFileAndSaysWhereAPointerLies) {
  ScratchFolder scratch("source");
  const std::string bytes = Pattern(200000);
  WriteFileBytes(scratch / "data.bin", bytes);
  SourceFile file;
  ASSERT_TRUE(file.Open((scratch / "data.bin").c_str(), false));
  ASSERT_EQ(file.size(), bytes.size());
  EXPECT_TRUE(std::string(reinterpret_cast<const char*>(file.data()), bytes.size()) == bytes);
  uint64_t offset = 0;
  EXPECT_TRUE(file.Holds(file.data() + 1000, 5000, offset));
  EXPECT_EQ(offset, 1000u);
  EXPECT_TRUE(file.Holds(file.data() + bytes.size(), 0, offset));
  EXPECT_FALSE(file.Holds(file.data() + 1000, bytes.size(), offset));
  EXPECT_FALSE(file.Holds(bytes.data(), 10, offset));
  EXPECT_TRUE(file.StillIntact());
}

TEST(SourceFile, AnEmptyFileHasBytesThatAreNeverNull) {
  ScratchFolder scratch("source");
  WriteFileBytes(scratch / "empty.bin", "");
  SourceFile file;
  ASSERT_TRUE(file.Open((scratch / "empty.bin").c_str(), false));
  EXPECT_EQ(file.size(), 0u);
  EXPECT_NE(file.data(), nullptr);
  EXPECT_TRUE(file.StillIntact());
}

TEST(SourceFile, RefusesWhatCannotBeOpened) {
  ScratchFolder scratch("source");
  WriteFileBytes(scratch / "readonly.bin", "x");
  testing_support::SetReadOnly(scratch / "readonly.bin", true);
  struct Case {
    std::string path;
    bool forUpdate;
    DWORD error;
  } cases[] = {
      {scratch / "missing.bin", false, ERROR_FILE_NOT_FOUND},
      {scratch / "no\\such\\file.bin", false, ERROR_PATH_NOT_FOUND},
      {scratch.path(), false, ERROR_ACCESS_DENIED},
      {scratch / "readonly.bin", true, ERROR_ACCESS_DENIED},
  };
  for (const Case& c : cases) {
    SourceFile file;
    SetLastError(0);
    EXPECT_FALSE(file.Open(c.path.c_str(), c.forUpdate)) << c.path;
    EXPECT_EQ(GetLastError(), c.error) << c.path;
  }
  SourceFile readable;
  EXPECT_TRUE(readable.Open((scratch / "readonly.bin").c_str(), false));
}

}  // namespace
