// Stale temporary files over POSIX. A live update holds an exclusive flock on its file (flock
// locks belong to the open file, so they also keep apart two updates of one process); a
// file whose lock can be taken has no live update behind it. The name is removed only while
// it still names the very file that was locked, so a file that another update has just made
// under a reused name is never taken.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <vector>

#include "platform/base/scoped_posix.h"
#include "platform/services/stale_update_files.h"

namespace stale_update_files {

namespace {

bool Before(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

void RemoveIfStale(const std::string& path, const struct timespec& start) {
  struct stat named;
  // Only regular files are opened: opening a device or a pipe may do something by itself.
  // A read-only one was made so by someone, not by an update: kept, as on Windows.
  if (lstat(path.c_str(), &named) != 0 || !S_ISREG(named.st_mode) || (named.st_mode & S_IWUSR) == 0)
    return;
  const ScopedDescriptor file(
      open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!file) return;
  struct stat held;
  if (fstat(file.get(), &held) != 0 || !S_ISREG(held.st_mode) || !SameFile(held, named)) return;
  if (!Before(held.st_mtim, start)) return;
  // Where the file system has no locks, nobody can tell a live file from a dead one: kept.
  if (flock(file.get(), LOCK_EX | LOCK_NB) != 0) return;
  if (lstat(path.c_str(), &named) != 0 || !SameFile(held, named)) return;
  unlink(path.c_str());
}

}  // namespace

void RemoveStale(const std::string& folder, const std::string& target) {
  struct timespec start;
  if (clock_gettime(CLOCK_REALTIME, &start) != 0) return;
  std::vector<std::string> names;
  {
    const ScopedFolderStream dir(opendir(folder.c_str()));
    if (!dir) return;
    while (const struct dirent* entry = readdir(dir.get())) {
      if (IsTemporaryNameOf(entry->d_name, target)) names.push_back(entry->d_name);
    }
  }
  for (const std::string& name : names) RemoveIfStale(folder + name, start);
}

}  // namespace stale_update_files
