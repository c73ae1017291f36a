#include "platform/posix/internal/share_modes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/posix/native.h"

namespace posix {

namespace {

struct Open {
  unsigned access;
  DWORD share;
  const ShareClaim* owner;
};

struct FileId {
  dev_t dev;
  ino_t ino;
  bool operator==(const FileId& other) const { return dev == other.dev && ino == other.ino; }
};

struct FileIdHash {
  size_t operator()(const FileId& id) const {
    return std::hash<ino_t>()(id.ino) * 31 + std::hash<dev_t>()(id.dev);
  }
};

// Only opens of one file are ever compared, so the registry is split by file identity into
// shards with a lock each: workers opening different files do not wait for one another.
// On a cache line of its own, so that shards used by different threads do not share one.
struct alignas(64) Registry {
  std::mutex lock;
  std::unordered_map<FileId, std::vector<Open>, FileIdHash> opens;
};

constexpr size_t kShards = 64;

Registry& RegistryOf(dev_t dev, ino_t ino) {
  static Registry* shards = new Registry[kShards];  // outlives handles closed during exit
  return shards[FileIdHash()(FileId{dev, ino}) % kShards];
}

bool Conflicts(unsigned accessA, DWORD shareA, unsigned accessB, DWORD shareB) {
  auto refuses = [](unsigned access, DWORD share) {
    return ((access & kAccessRead) && !(share & FILE_SHARE_READ)) ||
           ((access & kAccessWrite) && !(share & FILE_SHARE_WRITE)) ||
           ((access & kAccessDelete) && !(share & FILE_SHARE_DELETE));
  };
  return refuses(accessB, shareA) || refuses(accessA, shareB);
}

bool AllowedLocked(Registry& r, dev_t dev, ino_t ino, unsigned access, DWORD share) {
  auto it = r.opens.find({dev, ino});
  if (it == r.opens.end()) return true;
  for (const Open& o : it->second)
    if (Conflicts(o.access, o.share, access, share)) return false;
  return true;
}

// Lock bytes, far past any real data: one for each set of accesses a handle has and shares
// it refuses, so that a handle locks its whole share mode with one shared lock.
constexpr off_t kLockBase = static_cast<off_t>(1) << 62;
constexpr unsigned kModes = 64;

// The mode's number: bit 0 access read, 1 access write, 2 access delete; bits 3 to 5 the
// same three refused to others.
unsigned ModeOf(unsigned access, DWORD share) {
  unsigned mode = access & (kAccessRead | kAccessWrite | kAccessDelete);
  if (!(share & FILE_SHARE_READ)) mode |= kAccessRead << 3;
  if (!(share & FILE_SHARE_WRITE)) mode |= kAccessWrite << 3;
  if (!(share & FILE_SHARE_DELETE)) mode |= kAccessDelete << 3;
  return mode;
}

// Whether two handles of these modes exclude each other: one has an access that the other
// refuses.
bool ModesConflict(unsigned a, unsigned b) { return ((a & (b >> 3)) | (b & (a >> 3))) & 7; }

// The first lock of another handle on [from, to) of the mode bytes: [*start, *end) of
// them; false when there is none (or the look fails).
bool LockElsewhere(int fd, unsigned from, unsigned to, unsigned* start, unsigned* end) {
  struct flock fl = {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = kLockBase + from;
  fl.l_len = to - from;
  if (fcntl(fd, F_OFD_GETLK, &fl) != 0 || fl.l_type == F_UNLCK) return false;
  const off_t first = fl.l_start - kLockBase;
  *start = first <= static_cast<off_t>(from) ? from : static_cast<unsigned>(first);
  const off_t last = fl.l_len == 0 ? to : first + fl.l_len;  // 0: to the end of any file
  *end = last >= static_cast<off_t>(to) ? to : static_cast<unsigned>(last);
  return true;
}

// Whether another handle holds a mode byte in [from, to) that excludes `mode`. Mostly nobody
// else has the file open, and one look at all the bytes says so; a lock found that excludes
// nothing splits the look around it.
bool RefusedIn(int fd, unsigned mode, unsigned from, unsigned to) {
  bool any = false;
  for (unsigned m = from; m < to && !any; ++m) any = ModesConflict(mode, m);
  if (!any) return false;
  unsigned start, end;
  if (!LockElsewhere(fd, from, to, &start, &end)) return false;
  for (unsigned m = start; m < end; ++m)
    if (ModesConflict(mode, m)) return true;
  return RefusedIn(fd, mode, from, start) || RefusedIn(fd, mode, end, to);
}

bool RefusedElsewhere(int fd, unsigned mode) { return RefusedIn(fd, mode, 0, kModes); }

}  // namespace

unsigned AccessBitsOf(DWORD desiredAccess) {
  constexpr DWORD kGenericAll = 0x10000000u, kGenericExecute = 0x20000000u;
  constexpr DWORD kReadData = 0x0001, kWriteData = 0x0002, kAppendData = 0x0004,
                  kDelete = 0x00010000u;
  unsigned bits = 0;
  if (desiredAccess & (GENERIC_READ | kGenericAll | kGenericExecute | kReadData))
    bits |= kAccessRead;
  if (desiredAccess & (GENERIC_WRITE | kGenericAll | kWriteData | kAppendData))
    bits |= kAccessWrite;
  if (desiredAccess & (kGenericAll | kDelete)) bits |= kAccessDelete;
  if (desiredAccess & (GENERIC_WRITE | kGenericAll | FILE_WRITE_ATTRIBUTES))
    bits |= kAccessAttributes;
  return bits;
}

ShareClaim::ShareClaim(dev_t dev, ino_t ino) : dev_(dev), ino_(ino) {}

std::unique_ptr<ShareClaim> ShareClaim::Acquire(dev_t dev, ino_t ino, unsigned access,
                                                DWORD share) {
  Registry& r = RegistryOf(dev, ino);
  std::lock_guard<std::mutex> guard(r.lock);
  if (!AllowedLocked(r, dev, ino, access, share)) {
    Fail(ERROR_SHARING_VIOLATION);
    return nullptr;
  }
  std::unique_ptr<ShareClaim> claim(new ShareClaim(dev, ino));
  r.opens[{dev, ino}].push_back(Open{access, share, claim.get()});
  return claim;
}

ShareClaim::~ShareClaim() {
  Registry& r = RegistryOf(dev_, ino_);
  std::lock_guard<std::mutex> guard(r.lock);
  auto it = r.opens.find({dev_, ino_});
  if (it == r.opens.end()) return;
  auto& list = it->second;
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i].owner == this) {
      list.erase(list.begin() + i);
      break;
    }
  }
  if (list.empty()) r.opens.erase(it);
}

bool SharingAllows(dev_t dev, ino_t ino, unsigned access, DWORD share) {
  Registry& r = RegistryOf(dev, ino);
  std::lock_guard<std::mutex> guard(r.lock);
  if (AllowedLocked(r, dev, ino, access, share)) return true;
  return Fail(ERROR_SHARING_VIOLATION);
}

bool LockAcrossProcesses(int fd, bool readable, unsigned access, DWORD share) {
  if (!readable) return true;  // read locks need read access
  const unsigned mode = ModeOf(access, share);
  if (mode == 0) return true;  // sharing everything and using nothing excludes nobody
  struct flock fl = {};
  fl.l_type = F_RDLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = kLockBase + mode;
  fl.l_len = 1;
  // A file system without OFD locks gets the in-process rules only.
  if (fcntl(fd, F_OFD_SETLK, &fl) != 0) return true;
  if (RefusedElsewhere(fd, mode)) {
    fl.l_type = F_UNLCK;
    fcntl(fd, F_OFD_SETLK, &fl);
    return Fail(ERROR_SHARING_VIOLATION);
  }
  return true;
}

bool AllowedAcrossProcesses(int fd, unsigned access, DWORD share) {
  if (RefusedElsewhere(fd, ModeOf(access, share))) return Fail(ERROR_SHARING_VIOLATION);
  return true;
}

bool AllowedAcrossProcesses(const std::string& native, unsigned access, DWORD share) {
  // Only a regular file can be held; it is opened without following a link and without
  // waiting, and one that cannot be opened to look (no read permission) is held by nobody.
  const int fd = open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return true;
  struct stat st;
  const bool allowed =
      fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || AllowedAcrossProcesses(fd, access, share);
  close(fd);
  return allowed;
}

}  // namespace posix
