// The native side of the atomic replacement: what POSIX has and Windows does not.
#include "platform/atomic_replace.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/posix_test_path.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::ReadFileBytes;
using testing_support::ScratchFolder;
using testing_support::WriteFileBytes;

pe::ImagePieces Content(const std::string& text) {
  pe::ImagePieces pieces;
  pieces.AppendOwned(std::vector<uint8_t>(text.begin(), text.end()));
  pieces.AppendZeros(3);
  return pieces;
}

TEST(AtomicReplace, KeepsTheModeAndReplacesWhatALinkPointsAt) {
  ScratchFolder scratch("atomic");
  const std::string file = scratch / "stub.exe";
  WriteFileBytes(file, "old");
  ASSERT_EQ(chmod(NativeTestPath(file).c_str(), 0751), 0);
  ASSERT_EQ(symlink("stub.exe", NativeTestPath(scratch / "link.exe").c_str()), 0);

  ASSERT_TRUE(ReplaceFileAtomically((scratch / "link.exe").c_str(), Content("new")));
  EXPECT_EQ(ReadFileBytes(file), std::string("new\0\0\0", 6));
  struct stat st;
  ASSERT_EQ(lstat(NativeTestPath(file).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0751u);
  ASSERT_EQ(lstat(NativeTestPath(scratch / "link.exe").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

TEST(AtomicReplace, AMissingTargetIsAnErrorAndLeavesNothingBehind) {
  ScratchFolder scratch("atomic");
  SetLastError(0);
  EXPECT_FALSE(ReplaceFileAtomically((scratch / "missing.exe").c_str(), Content("x")));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(testing_support::FileExists(scratch / "missing.exe"));
}

std::string Pattern(size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 2654435761u + seed) >> 13);
  return bytes;
}

size_t TemporariesIn(const std::string& folder) {
  size_t n = 0;
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((folder + "\\.*.*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return 0;
  do {
    if (found.cFileName[0] == '.' && found.cFileName[1] != '\0' && found.cFileName[1] != '.') ++n;
  } while (FindNextFileA(search, &found));
  FindClose(search);
  return n;
}

// Pieces that take large and small, aligned and unaligned ranges of a source, around bytes
// of our own and zeros, the way a laid-out image does.
pe::ImagePieces Mixed(const SourceFile& source) {
  pe::ImagePieces pieces;
  pieces.AppendOwned(std::vector<uint8_t>{'M', 'Z'});
  pieces.Append(source.data() + 777, 300001);
  pieces.AppendZeros(5);
  pieces.Append(source.data(), 131072);
  pieces.Append(source.data() + 10, 10);
  pieces.Append(source.data() + source.size() - 70000, 70000);
  return pieces;
}

// The in-kernel copy on and off (as when the file system refuses it): the same bytes.
class AtomicReplaceCopies : public testing::TestWithParam<bool> {
 protected:
  void SetUp() override { AllowInKernelCopies(GetParam()); }
  void TearDown() override { AllowInKernelCopies(true); }
};

TEST_P(AtomicReplaceCopies, RangesOfASourceArriveAsTheyAreInMemory) {
  ScratchFolder scratch("atomic");
  WriteFileBytes(scratch / "source.bin", Pattern(1 << 20, 1));
  WriteFileBytes(scratch / "target.exe", "old");
  SourceFile source;
  ASSERT_TRUE(source.Open((scratch / "source.bin").c_str(), false));
  const pe::ImagePieces pieces = Mixed(source);
  const std::vector<uint8_t> expected = pieces.Join();
  ASSERT_TRUE(ReplaceFileAtomically((scratch / "target.exe").c_str(), pieces, {&source}));
  EXPECT_TRUE(ReadFileBytes(scratch / "target.exe") == std::string(expected.begin(), expected.end()));
  EXPECT_EQ(TemporariesIn(scratch.path()), 0u);
}

// The shape of a second update: the new file is made from the old one it replaces.
TEST_P(AtomicReplaceCopies, ATargetCanBeItsOwnSource) {
  ScratchFolder scratch("atomic");
  const std::string target = scratch / "stub.exe";
  WriteFileBytes(target, Pattern(3 << 20, 2));
  SourceFile old;
  ASSERT_TRUE(old.Open(target.c_str(), true));
  const pe::ImagePieces pieces = Mixed(old);
  const std::vector<uint8_t> expected = pieces.Join();
  ASSERT_TRUE(ReplaceFileAtomically(target.c_str(), pieces, {&old}));
  EXPECT_TRUE(ReadFileBytes(target) == std::string(expected.begin(), expected.end()));
  EXPECT_TRUE(old.StillIntact());  // the old file lives on unlinked while held
}

INSTANTIATE_TEST_SUITE_P(InKernelOrWritten, AtomicReplaceCopies, testing::Bool());

TEST(AtomicReplace, ASourceCutShortFailsAndLeavesTheTargetAsItWas) {
  for (bool inKernel : {true, false}) {
    SCOPED_TRACE(inKernel);
    AllowInKernelCopies(inKernel);
    ScratchFolder scratch("atomic");
    WriteFileBytes(scratch / "source.bin", Pattern(1 << 20, 3));
    WriteFileBytes(scratch / "target.exe", "old");
    SourceFile source;
    ASSERT_TRUE(source.Open((scratch / "source.bin").c_str(), false));
    const pe::ImagePieces pieces = Mixed(source);
    ASSERT_EQ(truncate(NativeTestPath(scratch / "source.bin").c_str(), 200000), 0);
    SetLastError(0);
    EXPECT_FALSE(ReplaceFileAtomically((scratch / "target.exe").c_str(), pieces, {&source}));
    EXPECT_EQ(GetLastError(), 1006u);  // ERROR_FILE_INVALID
    EXPECT_EQ(ReadFileBytes(scratch / "target.exe"), "old");
    EXPECT_EQ(TemporariesIn(scratch.path()), 0u);
  }
  AllowInKernelCopies(true);
}

// A source on another file system (tmpfs), where the kernel may refuse to copy across.
TEST(AtomicReplace, ASourceOnAnotherFileSystemStillArrives) {
  struct statfs shm, here;
  const std::string work = testing_support::WorkingFolder();
  if (statfs("/dev/shm", &shm) != 0 || statfs(NativeTestPath(work).c_str(), &here) != 0 ||
      shm.f_type == here.f_type) {
    GTEST_SKIP() << "no second kind of file system at /dev/shm";
  }
  char name[] = "/dev/shm/dovrane-source-XXXXXX";
  const int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  close(fd);
  std::string source = std::string("C:") + name;
  for (char& c : source) {
    if (c == '/') c = '\\';
  }
  WriteFileBytes(source, Pattern(1 << 20, 4));
  ScratchFolder scratch("atomic");
  WriteFileBytes(scratch / "target.exe", "old");
  {
    SourceFile held;
    ASSERT_TRUE(held.Open(source.c_str(), false));
    const pe::ImagePieces pieces = Mixed(held);
    const std::vector<uint8_t> expected = pieces.Join();
    EXPECT_TRUE(ReplaceFileAtomically((scratch / "target.exe").c_str(), pieces, {&held}));
    EXPECT_TRUE(ReadFileBytes(scratch / "target.exe") == std::string(expected.begin(), expected.end()));
  }
  unlink(name);
}

}  // namespace
