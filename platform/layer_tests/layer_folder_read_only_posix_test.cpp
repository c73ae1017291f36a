// A folder's read-only attribute, as Windows keeps it: it is reported and it keeps the folder
// itself from being removed, but what lies inside can still be created and deleted. Natively
// it lives in the record (user.DOSATTRIB) and never in the folder's mode, since a folder
// without write permission would lock its content for every user but root. The checks run
// once as this process's user and once as an unprivileged one, for whom a mode would bite.
// (Wine keeps no read-only bit on folders at all, so these cases are the native build's.)
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <string>

#include "platform/layer_tests/posix_test_path.h"
#include "tests/support/test_support.h"

using testing_support::ScratchFolder;

namespace {

constexpr uid_t kNobody = 65534;

struct FolderCase {
  DWORD set;
  const char* record;
  DWORD reported;
};

const FolderCase kCases[] = {
    {FILE_ATTRIBUTE_READONLY, "0x1", FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY},
    {FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM, "0x7",
     FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
         FILE_ATTRIBUTE_SYSTEM},
    {FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY, "0x1",
     FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY},
};

std::string Record(const std::string& native) {
  char data[64];
  ssize_t n = getxattr(native.c_str(), "user.DOSATTRIB", data, sizeof data);
  return n < 0 ? "(none)" : std::string(data, static_cast<size_t>(n));
}

// Every check of one case on `folder` (which holds the file "kept"); the first that fails,
// or an empty text.
std::string CheckFolder(const std::string& folder, const FolderCase& c) {
  const std::string native = NativeTestPath(folder);
  if (!SetFileAttributesA(folder.c_str(), c.set)) return "set: " + std::to_string(GetLastError());
  if (GetFileAttributesA(folder.c_str()) != c.reported) return "attributes reported";
  if (Record(native) != c.record) return "record " + Record(native);
  struct stat st;
  if (stat(native.c_str(), &st) != 0 || (st.st_mode & S_IWUSR) == 0) return "write bit taken";
  const std::string made = folder + "\\made.txt";
  HANDLE h = CreateFileA(made.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE) return "create inside: " + std::to_string(GetLastError());
  CloseHandle(h);
  if (!DeleteFileA(made.c_str())) return "delete inside: " + std::to_string(GetLastError());
  if (!DeleteFileA((folder + "\\kept").c_str())) return "delete the file it held";
  if (RemoveDirectoryA(folder.c_str())) return "removed while read-only";
  if (GetLastError() != ERROR_ACCESS_DENIED) return "refusal " + std::to_string(GetLastError());
  if (!SetFileAttributesA(folder.c_str(), FILE_ATTRIBUTE_NORMAL)) return "clear";
  if (Record(native) != "(none)") return "record left after clearing";
  if (!RemoveDirectoryA(folder.c_str())) return "remove: " + std::to_string(GetLastError());
  return "";
}

TEST(LayerFolderReadOnly, GuardsTheFolderNotItsContent) {
  for (const FolderCase& c : kCases) {
    ScratchFolder scratch("rofolder");
    const std::string folder = scratch / "f";
    testing_support::WriteFileBytes(folder + "\\kept", "k");
    EXPECT_EQ(CheckFolder(folder, c), "") << c.set;
  }
}

TEST(LayerFolderReadOnly, GuardsTheFolderNotItsContentForAnUnprivilegedUser) {
  if (geteuid() != 0) {
    // Already unprivileged: the test above was the one.
    GTEST_SKIP() << "runs as a user without privileges already";
  }
  for (const FolderCase& c : kCases) {
    ScratchFolder scratch("rofolder");
    const std::string folder = scratch / "f";
    testing_support::WriteFileBytes(folder + "\\kept", "k");
    const std::string native = NativeTestPath(scratch.path());
    // The scratch folder and what it holds become the unprivileged user's.
    ASSERT_EQ(chown(native.c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(chown((native + "/f").c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(chown((native + "/f/kept").c_str(), kNobody, kNobody), 0);
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(pipeEnds[0]);
      std::string failed = "cannot become the unprivileged user";
      if (setgid(kNobody) == 0 && setuid(kNobody) == 0) failed = CheckFolder(folder, c);
      const ssize_t written = write(pipeEnds[1], failed.data(), failed.size());
      _exit(written == static_cast<ssize_t>(failed.size()) ? 0 : 1);
    }
    close(pipeEnds[1]);
    std::string failed;
    char buffer[256];
    for (ssize_t n; (n = read(pipeEnds[0], buffer, sizeof buffer)) > 0;) failed.append(buffer, n);
    close(pipeEnds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(failed, "") << c.set;
  }
}

}  // namespace
