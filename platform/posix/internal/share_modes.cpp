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

// Lock bytes, far past any real data.
constexpr off_t kLockBase = static_cast<off_t>(1) << 62;
constexpr off_t kAccessReadByte = kLockBase;
constexpr off_t kAccessWriteByte = kLockBase + 1;
constexpr off_t kDenyReadByte = kLockBase + 2;
constexpr off_t kDenyWriteByte = kLockBase + 3;
constexpr off_t kAccessDeleteByte = kLockBase + 4;
constexpr off_t kDenyDeleteByte = kLockBase + 5;
constexpr off_t kLockBytes = 6;

// For each access a handle has and each share it refuses: the byte it locks, and the byte
// whose lock by another handle refuses it.
struct Want {
  bool take;
  off_t mine;
  off_t opposite;
};
struct Wants {
  Want list[6];
};
Wants WantsOf(unsigned access, DWORD share) {
  return Wants{{
      {(access & kAccessRead) != 0, kAccessReadByte, kDenyReadByte},
      {(access & kAccessWrite) != 0, kAccessWriteByte, kDenyWriteByte},
      {(access & kAccessDelete) != 0, kAccessDeleteByte, kDenyDeleteByte},
      {!(share & FILE_SHARE_READ), kDenyReadByte, kAccessReadByte},
      {!(share & FILE_SHARE_WRITE), kDenyWriteByte, kAccessWriteByte},
      {!(share & FILE_SHARE_DELETE), kDenyDeleteByte, kAccessDeleteByte},
  }};
}

bool SetByte(int fd, off_t at, short type) {
  struct flock fl = {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = at;
  fl.l_len = 1;
  return fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

bool HeldElsewhere(int fd, off_t at, off_t length = 1) {
  struct flock fl = {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = at;
  fl.l_len = length;
  if (fcntl(fd, F_OFD_GETLK, &fl) != 0) return false;
  return fl.l_type != F_UNLCK;
}

// Whether another handle's lock refuses the wants. Mostly nobody else has the file open,
// and one look at all the bytes says so; only when some byte is locked elsewhere (a
// conflict or not) is each opposite byte looked at.
bool RefusedElsewhere(int fd, const Wants& wants) {
  if (!HeldElsewhere(fd, kLockBase, kLockBytes)) return false;
  for (const Want& w : wants.list) {
    if (w.take && HeldElsewhere(fd, w.opposite)) return true;
  }
  return false;
}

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

bool LockAcrossProcesses(int fd, unsigned access, DWORD share) {
  int mode = fcntl(fd, F_GETFL);
  if (mode < 0 || (mode & O_ACCMODE) == O_WRONLY) return true;  // read locks need read access
  const Wants wants = WantsOf(access, share);
  for (const Want& w : wants.list) {
    // A file system without OFD locks gets the in-process rules only.
    if (w.take && !SetByte(fd, w.mine, F_RDLCK)) return true;
  }
  if (RefusedElsewhere(fd, wants)) {
    struct flock fl = {};
    fl.l_type = F_UNLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = kLockBase;
    fl.l_len = kLockBytes;
    fcntl(fd, F_OFD_SETLK, &fl);
    return Fail(ERROR_SHARING_VIOLATION);
  }
  return true;
}

bool AllowedAcrossProcesses(int fd, unsigned access, DWORD share) {
  if (RefusedElsewhere(fd, WantsOf(access, share))) return Fail(ERROR_SHARING_VIOLATION);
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
