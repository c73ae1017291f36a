#include <gtest/gtest.h>

#include <ctime>

#include "fsutil/file_queries.h"
#include "tests/support/test_support.h"

using testing_support::ScratchFolder;

namespace {

// Sets a file's last-write (and access) time to the given seconds since 1970.
void SetWriteTime(const std::string& path, int64_t seconds) {
  HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  ULONGLONG ticks = (static_cast<ULONGLONG>(seconds) + 11644473600ull) * 10000000ull;
  FILETIME t = {static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  EXPECT_TRUE(SetFileTime(h, nullptr, &t, &t));
  CloseHandle(h);
}

// A file's last-write time in seconds since 1970, from its handle; -1 when it cannot be read.
int64_t WriteTimeOf(const std::string& path) {
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return -1;
  FILETIME t;
  const BOOL read = GetFileTime(h, nullptr, nullptr, &t);
  CloseHandle(h);
  if (!read) return -1;
  const ULONGLONG ticks = static_cast<ULONGLONG>(t.dwHighDateTime) << 32 | t.dwLowDateTime;
  return static_cast<int64_t>(ticks / 10000000ull) - 11644473600ll;
}

TEST(GetFileLength, SizesIncludingAllLowBitsSet) {
  ScratchFolder s;
  testing_support::WriteFileBytes(s / "zero", "");
  testing_support::WriteFileBytes(s / "five", "12345");
  testing_support::MakeSparseFile(s / "low-bits-set", 4294967295ull);
  testing_support::MakeSparseFile(s / "four-gib", 4294967296ull);
  testing_support::MakeSparseFile(s / "eight-gib-less-one", 8589934591ull);
  testing_support::MakeFolders(s / "folder");
  const struct {
    const char* name;
    double length;
  } cases[] = {{"zero", 0},
               {"five", 5},
               {"low-bits-set", 4294967295.0},
               {"four-gib", 4294967296.0},
               {"eight-gib-less-one", 8589934591.0},
               {"missing", 0},
               {"folder", 0}};
  for (const auto& c : cases) EXPECT_EQ(GetFileLength((s / c.name).c_str()), c.length) << c.name;
}

TEST(GetFileLength, FileOpenForWritingElsewhereReadsZero) {
  ScratchFolder s;
  testing_support::WriteFileBytes(s / "busy", "12345");
  HANDLE writer =
      CreateFileA((s / "busy").c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetFileLength((s / "busy").c_str()), 0);
  CloseHandle(writer);
  EXPECT_EQ(GetFileLength((s / "busy").c_str()), 5);
}

TEST(GetFileTimeStamp, LastWriteSecondsOfFilesOnly) {
  ScratchFolder s;
  testing_support::WriteFileBytes(s / "day", "d");
  SetWriteTime(s / "day", 86400);
  testing_support::MakeSparseFile(s / "big", 4294967296ull);
  SetWriteTime(s / "big", 1000000000);
  testing_support::MakeFolders(s / "folder");
  EXPECT_EQ(GetFileTimeStamp((s / "day").c_str()), 86400);
  // A size beyond 32 bits does not spoil the time.
  EXPECT_EQ(GetFileTimeStamp((s / "big").c_str()), 1000000000);
  EXPECT_EQ(GetFileTimeStamp((s / "folder").c_str()), 0);
  EXPECT_EQ(GetFileTimeStamp((s / "missing").c_str()), 0);
  // A name whose last byte is the trail byte 0x5C ("\xB1\x5C") is a file like any other.
  const std::string gbk = s / "a\xB1\x5C";
  testing_support::WriteFileBytes(gbk, "g");
  SetWriteTime(gbk, 172800);
  EXPECT_EQ(GetFileTimeStamp(gbk.c_str()), 172800);
  EXPECT_EQ(GetFileTimeStamp((s / "day\\").c_str()), 0);  // a file named with a final "\"
}

TEST(TouchFile, ClearsReadOnlyAndStampsNow) {
  ScratchFolder s;
  testing_support::WriteFileBytes(s / "ro", "r");
  SetWriteTime(s / "ro", 86400);
  testing_support::SetReadOnly(s / "ro", true);
  ASSERT_NE(GetFileAttributesA((s / "ro").c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
  const int64_t before = static_cast<int64_t>(time(nullptr));
  EXPECT_TRUE(TouchFile((s / "ro").c_str()));
  // Read straight from the system, not through the other queries of this file.
  EXPECT_EQ(GetFileAttributesA((s / "ro").c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
  const int64_t stamped = WriteTimeOf(s / "ro");
  EXPECT_GE(stamped, before - 2);
  EXPECT_LE(stamped, static_cast<int64_t>(time(nullptr)) + 2);
  EXPECT_EQ(testing_support::ReadFileBytes(s / "ro"), "r");
  EXPECT_FALSE(TouchFile((s / "missing").c_str()));
  testing_support::MakeFolders(s / "folder");
  EXPECT_FALSE(TouchFile((s / "folder").c_str()));
}

TEST(IsReadOnlyOrMissing, MissingAndReadOnlyAlike) {
  ScratchFolder s;
  testing_support::WriteFileBytes(s / "plain", "p");
  testing_support::WriteFileBytes(s / "ro", "r");
  testing_support::SetReadOnly(s / "ro", true);
  testing_support::MakeFolders(s / "folder");
  EXPECT_TRUE(IsReadOnlyOrMissing((s / "missing").c_str()));
  EXPECT_TRUE(IsReadOnlyOrMissing((s / "ro").c_str()));
  EXPECT_FALSE(IsReadOnlyOrMissing((s / "plain").c_str()));
  EXPECT_FALSE(IsReadOnlyOrMissing((s / "folder").c_str()));
}

}  // namespace
