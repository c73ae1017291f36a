// Small files of a folder walk are deflated in memory and added raw: the archive is byte
// for byte the one that minizip's own deflate gives when the same files are added one by
// one, for text and binary, empty files and sizes about the in-memory bound.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/zip_test_util.h"
#include "archive/zipper.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::ReadFileBytes;
using testing_support::ScratchFolder;
using testing_support::WriteFileBytes;

std::string Text(size_t n) {
  std::string s;
  while (s.size() < n) s += "install the resource folder\r\n";
  s.resize(n);
  return s;
}

class SerialWalk {
 public:
  SerialWalk() { CZipper::SetWorkerCount(1); }
  ~SerialWalk() { CZipper::SetWorkerCount(0); }
  SerialWalk(const SerialWalk&) = delete;
  SerialWalk& operator=(const SerialWalk&) = delete;
};

TEST(WalkedFileTest, SmallFilesInMemoryGiveMinizipsBytes) {
  ScratchFolder scratch("walked");
  const std::string folder = scratch.full() + "\\Main";
  const size_t sizes[] = {0, 1, 100, 2048, 65535, 65536, 65537, 300000};
  for (size_t size : sizes) {
    WriteFileBytes(folder + "\\t" + std::to_string(size) + ".txt", Text(size));
    WriteFileBytes(folder + "\\n" + std::to_string(size) + ".bin",
                   zip_test::NoiseBytes(size, static_cast<uint32_t>(size)));
  }
  SerialWalk serial;
  ASSERT_TRUE(CZipper::ZipFolderContents(folder.c_str(), false));
  std::string walked = ReadFileBytes(scratch / "Main.zip");

  // The same files through AddFileUnder (minizip deflates), in the order the walk met them.
  std::vector<std::string> names;
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((folder + "\\*.*").c_str(), &found);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  do {
    if (found.cFileName[0] != '.') names.push_back(found.cFileName);
  } while (FindNextFileA(search, &found));
  FindClose(search);
  ASSERT_EQ(names.size(), 2 * (sizeof sizes / sizeof sizes[0]));
  {
    CZipper zipper((scratch / "one.zip").c_str(), folder.c_str(), false);
    for (const std::string& name : names) {
      EXPECT_TRUE(zipper.AddFileUnder((folder + "\\" + name).c_str(), nullptr)) << name;
    }
    EXPECT_TRUE(zipper.CloseArchive());
  }
  std::string added = ReadFileBytes(scratch / "one.zip");
  ASSERT_EQ(zip_test::ReadDirectory(walked).records.size(), names.size());
  EXPECT_TRUE(walked == added);
}

}  // namespace
