// Case-insensitive lookup with a one-folder listing cache per thread, checked against the
// folder's modification time: copying many files into one folder would otherwise read
// that folder once per file.
#include "platform/posix/case_match.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <map>

#include "platform/posix/name_case.h"

namespace posix {

namespace {

struct Listing {
  std::string folder;
  dev_t dev = 0;
  ino_t ino = 0;
  struct timespec mtime = {0, 0};
  std::map<std::u16string, std::string> names;  // upper key -> first name in byte order
  bool valid = false;
};

thread_local Listing cache;

bool SameTime(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

const char* FolderArg(const std::string& folder) { return folder.empty() ? "." : folder.c_str(); }

void AddName(Listing& l, const std::string& name) {
  auto key = UpperKey(name);
  auto it = l.names.find(key);
  if (it == l.names.end())
    l.names.emplace(std::move(key), name);
  else if (name < it->second)
    it->second = name;
}

bool Load(const std::string& folder) {
  struct stat st;
  if (stat(FolderArg(folder), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  if (cache.valid && cache.folder == folder && cache.dev == st.st_dev && cache.ino == st.st_ino &&
      SameTime(cache.mtime, st.st_mtim))
    return true;
  cache.valid = false;
  cache.names.clear();
  DIR* dir = opendir(FolderArg(folder));
  if (dir == nullptr) return false;
  while (struct dirent* e = readdir(dir)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    AddName(cache, name);
  }
  closedir(dir);
  cache.folder = folder;
  cache.dev = st.st_dev;
  cache.ino = st.st_ino;
  cache.mtime = st.st_mtim;
  cache.valid = true;
  return true;
}

}  // namespace

void SplitNative(const std::string& nativePath, std::string& folder, std::string& name) {
  size_t slash = nativePath.find_last_of('/');
  if (slash == std::string::npos) {
    folder.clear();
    name = nativePath;
  } else {
    folder = slash == 0 ? std::string("/") : nativePath.substr(0, slash);
    name = nativePath.substr(slash + 1);
  }
}

namespace {

// As FindCaseVariant; *folderListed tells whether the folder could be read at all.
bool LookUp(const std::string& folder, const std::string& name, std::string& actual,
            bool& folderListed) {
  folderListed = Load(folder);
  if (!folderListed || name.empty() || name == "." || name == "..") return false;
  auto it = cache.names.find(UpperKey(name));
  if (it == cache.names.end()) return false;
  actual = it->second;
  return true;
}

}  // namespace

bool FindCaseVariant(const std::string& folder, const std::string& name, std::string& actual) {
  if (name.empty() || name == "." || name == "..") return false;
  if (!Load(folder)) return false;
  auto it = cache.names.find(UpperKey(name));
  if (it == cache.names.end()) return false;
  actual = it->second;
  return true;
}

void NoteCreated(const std::string& folder, const std::string& name) {
  if (!cache.valid || cache.folder != folder) return;
  struct stat st;
  if (stat(FolderArg(folder), &st) != 0) {
    cache.valid = false;
    return;
  }
  AddName(cache, name);
  cache.mtime = st.st_mtim;
}

bool MatchCase(std::string& nativePath) {
  std::string path = nativePath;
  bool trailing = path.size() > 1 && path.back() == '/';
  if (trailing) path.pop_back();
  std::string folder, name;
  SplitNative(path, folder, name);
  bool changed = false;
  std::string actual;
  bool listed = false;
  bool found = LookUp(folder, name, actual, listed);
  if (!listed && !folder.empty() && folder != "/") {
    // The folder itself may be the missing one: match it first, then look again.
    if (!MatchCase(folder)) return false;
    changed = true;
    found = LookUp(folder, name, actual, listed);
  }
  if (found) {
    changed = changed || actual != name;
    name = actual;
  }
  if (!changed) return false;
  nativePath = (folder.empty() ? std::string() : folder == "/" ? "/" : folder + "/") + name;
  if (trailing) nativePath.push_back('/');
  return true;
}

}  // namespace posix
