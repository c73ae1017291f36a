// The native side of the atomic replacement: what POSIX has and Windows does not.
#include "platform/services/atomic_replace.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "platform/base/scoped_posix.h"
#include "platform/base/thread_kit.h"
#include "platform/pe/checksum.h"
#include "platform/layer_tests/posix_test_path.h"
#include "platform/services/update_test_util.h"
#include "tests/support/scoped_knob.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::ReadFileBytes;
using testing_support::ScratchFolder;
using testing_support::WriteFileBytes;

// Ends in zeros that the writer makes itself.
pe::ImagePieces Content(const std::string& text) { return update_test::Content(text, 3); }

size_t TemporariesIn(const std::string& folder) {
  size_t n = 0;
  for (const std::string& name : update_test::NamesIn(folder, ".*.*")) {
    if (name[0] == '.' && name[1] != '.') ++n;
  }
  return n;
}

// A link at the path is replaced by the new file, with the mode of the file whose content it
// replaces; the file the link points at, here or in another folder, stays as it was.
TEST(AtomicReplace, ReplacesALinkItselfAndLeavesWhatItPointsAt) {
  for (const char* pointsAt : {"stub.exe", "../elsewhere/stub.exe"}) {
    SCOPED_TRACE(pointsAt);
    ScratchFolder scratch("atomic");
    const std::string here = scratch / "bin";
    WriteFileBytes(here + "\\stub.exe", "old");
    WriteFileBytes(scratch / "elsewhere\\stub.exe", "old");
    ASSERT_EQ(chmod(NativeTestPath(here + "\\stub.exe").c_str(), 0751), 0);
    ASSERT_EQ(chmod(NativeTestPath(scratch / "elsewhere\\stub.exe").c_str(), 0751), 0);
    const std::string link = here + "\\link.exe";
    ASSERT_EQ(symlink(pointsAt, NativeTestPath(link).c_str()), 0);

    ASSERT_TRUE(ReplaceImageFileAtomically(link.c_str(), Content("new")));
    EXPECT_EQ(ReadFileBytes(link), std::string("new\0\0\0", 6));
    struct stat st;
    ASSERT_EQ(lstat(NativeTestPath(link).c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0751u);
    for (const char* file : {"bin\\stub.exe", "elsewhere\\stub.exe"}) {
      EXPECT_EQ(ReadFileBytes(scratch / file), "old") << file;
      ASSERT_EQ(lstat(NativeTestPath(scratch / file).c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, 0751u) << file;
    }
    EXPECT_EQ(TemporariesIn(here), 0u);
    EXPECT_EQ(TemporariesIn(scratch / "elsewhere"), 0u);
  }
}

TEST(AtomicReplace, ADanglingLinkIsAMissingTarget) {
  ScratchFolder scratch("atomic");
  const std::string link = scratch / "link.exe";
  ASSERT_EQ(symlink("missing.exe", NativeTestPath(link).c_str()), 0);
  SetLastError(0);
  EXPECT_FALSE(ReplaceImageFileAtomically(link.c_str(), Content("x")));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  struct stat st;
  ASSERT_EQ(lstat(NativeTestPath(link).c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(TemporariesIn(scratch.path()), 0u);
}

// A live update holds an exclusive flock on its temporary file (a lock of its own open file,
// so this holds against an update of the same process as well as of another).
TEST(AtomicReplace, ATemporaryFileALiveUpdateHoldsStays) {
  ScratchFolder scratch("atomic");
  const auto [target, live, dead] = update_test::MakeLeftovers(scratch);
  WriteFileBytes(live, "being written");
  ScopedDescriptor held(open(NativeTestPath(live).c_str(), O_RDWR | O_CLOEXEC));
  ASSERT_TRUE(held);
  ASSERT_EQ(flock(held.get(), LOCK_EX | LOCK_NB), 0);
  const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, NativeTestPath(live).c_str(), old, 0), 0);
  ASSERT_EQ(utimensat(AT_FDCWD, NativeTestPath(dead).c_str(), old, 0), 0);
  // Links of the temporary shape are no update's file, whatever they point at.
  ASSERT_EQ(symlink("stub.exe", NativeTestPath(scratch / ".stub.exe.Link01").c_str()), 0);
  ASSERT_EQ(symlink("missing", NativeTestPath(scratch / ".stub.exe.Link02").c_str()), 0);

  ASSERT_TRUE(ReplaceImageFileAtomically(target.c_str(), Content("new")));
  EXPECT_EQ(ReadFileBytes(live), "being written");
  EXPECT_FALSE(testing_support::FileExists(dead));
  struct stat st;
  EXPECT_EQ(lstat(NativeTestPath(scratch / ".stub.exe.Link01").c_str(), &st), 0);
  EXPECT_EQ(lstat(NativeTestPath(scratch / ".stub.exe.Link02").c_str(), &st), 0);
  held.reset();
  // Once its update is gone, the next update takes it.
  ASSERT_TRUE(ReplaceImageFileAtomically(target.c_str(), Content("newer")));
  EXPECT_FALSE(testing_support::FileExists(live));
}

// A target whose full path is near MAX_PATH: its temporary names are longer than that.
TEST(AtomicReplace, ATargetNearTheLengthLimitIsUpdatedAndItsLeftoversGo) {
  ScratchFolder scratch("atomic");
  const std::string full = scratch.full();
  const size_t room = MAX_PATH - 1 - full.size() - 1;  // "\\" and the name
  ASSERT_GT(room, 20u) << "the build folder is too deep";
  const std::string name = std::string(room - 4, 'n') + ".exe";
  const std::string target = full + "\\" + name;
  ASSERT_EQ(target.size(), static_cast<size_t>(MAX_PATH - 1));
  WriteFileBytes(target, "old");
  const std::string stale = NativeTestPath(full) + "/." + name + ".Dead01";
  ASSERT_TRUE(ScopedDescriptor(open(stale.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0644)));
  const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, stale.c_str(), old, 0), 0);

  ASSERT_TRUE(ReplaceImageFileAtomically(target.c_str(), Content("new")));
  EXPECT_EQ(ReadFileBytes(target), std::string("new\0\0\0", 6));
  struct stat st;
  EXPECT_NE(lstat(stale.c_str(), &st), 0);
  EXPECT_EQ(TemporariesIn(scratch.path()), 0u);
}

TEST(AtomicReplace, AMissingTargetIsAnErrorAndLeavesNothingBehind) {
  ScratchFolder scratch("atomic");
  SetLastError(0);
  EXPECT_FALSE(ReplaceImageFileAtomically((scratch / "missing.exe").c_str(), Content("x")));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(testing_support::FileExists(scratch / "missing.exe"));
}

std::string Pattern(size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 2654435761u + seed) >> 13);
  return bytes;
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

// A header whose checksum is left for later (at 0xD8, as in a PE32 image), `copies` whole
// copies of the source with odd edges, then zeros. Past 32 MiB the late sum takes helpers.
pe::ImagePieces LateChecksumContent(const SourceFile& source, int copies) {
  pe::ImagePieces pieces;
  uint8_t* header = pieces.AppendOwned(std::vector<uint8_t>(0x201, 0x11));
  std::fill(header + 0xD8, header + 0xDC, uint8_t{0});
  pieces.LeaveChecksum(0xD8, header + 0xD8);
  for (int i = 0; i < copies; ++i) pieces.Append(source.data() + i % 3, source.size() - i % 3);
  pieces.AppendZeros(5);
  return pieces;
}

// What the pieces make: joined, and a checksum left for later in its place.
std::string Made(const pe::ImagePieces& pieces) {
  std::vector<uint8_t> bytes = pieces.Join();
  if (pieces.checksumPending()) {
    const uint64_t at = pieces.checksumOffset();
    const uint32_t sum = pe::ComputeImageChecksum(bytes.data(), bytes.size(), at);
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(sum >> (8 * i));
  }
  return std::string(bytes.begin(), bytes.end());
}

// "source.bin" (1 MiB of Pattern(seed)), held open in `source`, beside "target.exe" ("old").
bool OpenSourceBesideTarget(const ScratchFolder& scratch, unsigned seed, SourceFile& source) {
  WriteFileBytes(scratch / "source.bin", Pattern(1 << 20, seed));
  WriteFileBytes(scratch / "target.exe", "old");
  return source.Open((scratch / "source.bin").c_str(), false);
}

// The in-kernel copy on and off (as when the file system refuses it): the same bytes.
class AtomicReplaceCopies : public testing::TestWithParam<bool> {
 protected:
  const testing_support::ScopedKnob<bool> inKernel_{&SetInKernelCopies, GetParam()};
};

TEST_P(AtomicReplaceCopies, RangesOfASourceArriveAsTheyAreInMemory) {
  ScratchFolder scratch("atomic");
  SourceFile source;
  ASSERT_TRUE(OpenSourceBesideTarget(scratch, 1, source));
  const pe::ImagePieces pieces = Mixed(source);
  const std::vector<uint8_t> expected = pieces.Join();
  ASSERT_TRUE(ReplaceImageFileAtomically((scratch / "target.exe").c_str(), pieces, {&source}));
  EXPECT_TRUE(ReadFileBytes(scratch / "target.exe") ==
              std::string(expected.begin(), expected.end()));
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
  ASSERT_TRUE(ReplaceImageFileAtomically(target.c_str(), pieces, {&old}));
  EXPECT_TRUE(ReadFileBytes(target) == std::string(expected.begin(), expected.end()));
  EXPECT_TRUE(old.StillIntact());  // the old file lives on unlinked while held
}

// The shape of a second update whose layout left the checksum for later: the sum reads the
// old file while the copy lets the old file's pages go behind it.
TEST_P(AtomicReplaceCopies, AChecksumLeftForLaterIsTheNewFilesOwn) {
  ScratchFolder scratch("atomic");
  const std::string target = scratch / "stub.exe";
  WriteFileBytes(target, Pattern(3 << 20, 6));
  SourceFile old;
  ASSERT_TRUE(old.Open(target.c_str(), true));
  const pe::ImagePieces pieces = LateChecksumContent(old, 12);  // 36 MiB: two parts to sum
  const std::string expected = Made(pieces);
  ASSERT_TRUE(ReplaceImageFileAtomically(target.c_str(), pieces, {&old}));
  EXPECT_TRUE(ReadFileBytes(target) == expected);
  EXPECT_EQ(thread_kit::Crew::Live().load(), 0u);
}

INSTANTIATE_TEST_SUITE_P(InKernelOrWritten, AtomicReplaceCopies, testing::Bool());

// Also while a checksum is being summed behind the copy: every thread is gone on the way out.
TEST(AtomicReplace, ASourceCutShortFailsAndLeavesTheTargetAsItWas) {
  for (bool inKernel : {true, false}) {
    for (bool late : {false, true}) {
      SCOPED_TRACE(testing::Message() << inKernel << late);
      const testing_support::ScopedKnob<bool> copies(&SetInKernelCopies, inKernel);
      ScratchFolder scratch("atomic");
      SourceFile source;
      ASSERT_TRUE(OpenSourceBesideTarget(scratch, 3, source));
      const pe::ImagePieces pieces = late ? LateChecksumContent(source, 2) : Mixed(source);
      ASSERT_EQ(truncate(NativeTestPath(scratch / "source.bin").c_str(), 200000), 0);
      SetLastError(0);
      EXPECT_FALSE(ReplaceImageFileAtomically((scratch / "target.exe").c_str(), pieces, {&source}));
      EXPECT_EQ(GetLastError(), 1006u);  // ERROR_FILE_INVALID
      EXPECT_EQ(ReadFileBytes(scratch / "target.exe"), "old");
      EXPECT_EQ(TemporariesIn(scratch.path()), 0u);
      EXPECT_EQ(thread_kit::Crew::Live().load(), 0u);
    }
  }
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
  ASSERT_TRUE(ScopedDescriptor(mkstemp(name)));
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
    EXPECT_TRUE(ReplaceImageFileAtomically((scratch / "target.exe").c_str(), pieces, {&held}));
    EXPECT_TRUE(ReadFileBytes(scratch / "target.exe") ==
                std::string(expected.begin(), expected.end()));
  }
  unlink(name);
}

}  // namespace
