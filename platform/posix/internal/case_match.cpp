// Case-insensitive lookup over a small per-thread cache of folder listings, each checked
// against its folder's identity and modification time: copying many files into one
// folder would otherwise read that folder once per file, and a walk that copies files
// and enters subfolders in turn goes back to the same few folders.
#include "platform/posix/internal/case_match.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <unordered_map>

#include "platform/base/scoped_posix.h"
#include "platform/posix/internal/folder_stream.h"
#include "platform/posix/internal/name_case.h"

namespace posix {

namespace {

struct Entry {
  std::string first;     // the first name of this key in byte order
  bool several = false;  // other names differ from it only in case
};

struct Listing {
  std::string folder;
  ScopedDescriptor fd;  // the folder as listed, for the callers that create entries in it
  dev_t dev = 0;
  ino_t ino = 0;
  struct timespec mtime = {0, 0};
  std::unordered_map<std::u16string, Entry> names;  // upper-cased name -> entry
  unsigned long long used = 0;                      // for replacing the least recently used
  std::string absentName;                           // the last name looked up and missing,
  std::u16string absentKey;                         // and its key, for the creation that follows
  bool valid = false;
};

constexpr size_t kCachedFolders = 4;

struct Cache {
  std::array<Listing, kCachedFolders> listings;
  unsigned long long clock = 0;
};

thread_local Cache cache;

bool SameTime(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

const char* FolderArg(const std::string& folder) { return folder.empty() ? "." : folder.c_str(); }

void AddName(Listing& l, const std::string& name, std::u16string key) {
  auto it = l.names.find(key);
  if (it == l.names.end()) {
    l.names.emplace(std::move(key), Entry{name, false});
  } else if (name != it->second.first) {
    it->second.several = true;
    if (name < it->second.first) it->second.first = name;
  }
}

Listing* Cached(const std::string& folder) {
  for (Listing& l : cache.listings)
    if (l.valid && l.folder == folder) return &l;
  return nullptr;
}

// Reads the names of the open folder fd into l.
bool ReadNames(int fd, Listing& l) {
  const ScopedFolderStream dir = StreamOfFolder(fd);
  if (!dir) return false;
  while (struct dirent* e = readdir(dir.get())) {
    if (e->d_name[0] == '.' &&
        (e->d_name[1] == '\0' || (e->d_name[1] == '.' && e->d_name[2] == '\0')))
      continue;
    std::string name = e->d_name;
    AddName(l, name, UpperKey(name));
  }
  return true;
}

// The listing of folder, read again only when the folder changed; null when the folder
// cannot be listed. The path is looked at on every call: the same path may name another
// folder by now.
Listing* Load(const std::string& folder) {
  struct stat st;
  Listing* l = Cached(folder);
  if (stat(FolderArg(folder), &st) != 0 || !S_ISDIR(st.st_mode)) {
    if (l != nullptr) l->valid = false;
    return nullptr;
  }
  if (l != nullptr && l->dev == st.st_dev && l->ino == st.st_ino &&
      SameTime(l->mtime, st.st_mtim)) {
    l->used = ++cache.clock;
    return l;
  }
  if (l == nullptr) {
    l = &cache.listings[0];
    for (Listing& candidate : cache.listings) {
      if (!candidate.valid) {
        l = &candidate;
        break;
      }
      if (candidate.used < l->used) l = &candidate;
    }
  }
  l->valid = false;
  l->names.clear();
  l->fd.reset();
  // The time is taken before the names are read: a change made while they are read
  // shows as a newer time next time.
  l->fd.reset(open(FolderArg(folder), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!l->fd || fstat(l->fd.get(), &st) != 0 || !ReadNames(l->fd.get(), *l)) {
    l->fd.reset();
    return nullptr;
  }
  l->folder = folder;
  l->dev = st.st_dev;
  l->ino = st.st_ino;
  l->mtime = st.st_mtim;
  l->used = ++cache.clock;
  l->valid = true;
  return l;
}

bool IsPlainName(const std::string& name) { return !name.empty() && name != "." && name != ".."; }

std::string Join(const std::string& folder, const std::string& name) {
  return folder.empty() ? name : folder == "/" ? "/" + name : folder + "/" + name;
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

NameLookup LookUpName(const std::string& folder, const std::string& name, std::string& actual,
                      int* folderFd) {
  if (!IsPlainName(name) || name.find('/') != std::string::npos) return NameLookup::kUnlisted;
  Listing* l = Load(folder);
  if (l == nullptr) return NameLookup::kUnlisted;
  if (folderFd != nullptr) *folderFd = l->fd.get();
  std::u16string key = UpperKey(name);
  auto it = l->names.find(key);
  if (it == l->names.end()) {
    l->absentName = name;
    l->absentKey = std::move(key);
    return NameLookup::kAbsent;
  }
  actual = it->second.first;
  // Several names of one key: the exact one, when it is among them, comes first.
  struct stat st;
  if (it->second.several && actual != name &&
      fstatat(l->fd.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
    actual = name;
  return NameLookup::kFound;
}

bool FindCaseVariant(const std::string& folder, const std::string& name, std::string& actual) {
  if (!IsPlainName(name)) return false;
  Listing* l = Load(folder);
  if (l == nullptr) return false;
  auto it = l->names.find(UpperKey(name));
  if (it == l->names.end()) return false;
  actual = it->second.first;
  return true;
}

void NoteCreated(const std::string& folder, const std::string& name) {
  Listing* l = Cached(folder);
  if (l == nullptr) return;
  // The folder open since the last look at its path, which is the one just changed.
  struct stat st;
  if (fstat(l->fd.get(), &st) != 0 || st.st_dev != l->dev || st.st_ino != l->ino) {
    l->valid = false;
    return;
  }
  AddName(*l, name, name == l->absentName ? std::move(l->absentKey) : UpperKey(name));
  l->absentName.clear();
  l->mtime = st.st_mtim;
}

bool MatchCase(std::string& nativePath) {
  std::string path = nativePath;
  bool trailing = path.size() > 1 && path.back() == '/';
  if (trailing) path.pop_back();
  std::string folder, name;
  SplitNative(path, folder, name);
  bool changed = false;
  std::string actual;
  bool found = false;
  Listing* l = Load(folder);
  if (l == nullptr && !folder.empty() && folder != "/") {
    // The folder itself may be the missing one: match it first, then look again.
    if (!MatchCase(folder)) return false;
    changed = true;
    l = Load(folder);
  }
  if (l != nullptr && IsPlainName(name)) {
    auto it = l->names.find(UpperKey(name));
    if (it != l->names.end()) {
      found = true;
      actual = it->second.first;
    }
  }
  if (found) {
    changed = changed || actual != name;
    name = actual;
  }
  if (!changed) return false;
  nativePath = Join(folder, name);
  if (trailing) nativePath.push_back('/');
  return true;
}

}  // namespace posix
