// Hidden and system attributes in "user.DOSATTRIB", in Wine's format.
#include "platform/posix/internal/dos_attributes.h"

#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "platform/posix/internal/attributes_of.h"
#include "platform/posix/internal/case_match.h"

namespace posix {

namespace {

constexpr const char* kName = "user.DOSATTRIB";

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The stored bits of the record's text; false for text in no format we read.
bool ParseDosAttributes(const char* data, size_t size, DWORD& attributes) {
  // Samba's older records end in a NUL; Wine's do not.
  while (size > 0 && data[size - 1] == '\0') --size;
  if (size < 3 || size > 10 || data[0] != '0' || (data[1] != 'x' && data[1] != 'X')) return false;
  unsigned long value = 0;
  for (size_t i = 2; i < size; ++i) {
    const char c = data[i];
    if (!IsHexDigit(c)) return false;
    value = value * 16 + static_cast<unsigned long>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
  }
  attributes = static_cast<DWORD>(value) & kStoredFolderAttributes;
  return true;
}

// The bits of `kept` in a record read into data (n bytes, or -1); 0 for none. A file's
// read-only bit is its mode's, so a record's 0x1 (Samba writes one) counts on folders alone.
DWORD FromRecord(const char* data, ssize_t n, DWORD kept = kStoredAttributes) {
  DWORD attributes = 0;
  if (n <= 0 || !ParseDosAttributes(data, static_cast<size_t>(n), attributes)) return 0;
  return attributes & kept;
}

// The record for attributes (stored bits only, at least one set): its length in text.
size_t ToRecord(DWORD attributes, char (&text)[16]) {
  return static_cast<size_t>(
      snprintf(text, sizeof text, "0x%x", static_cast<unsigned>(attributes)));
}

bool Store(const char* nativePath, DWORD attributes) {
  if (attributes == 0)
    return removexattr(nativePath, kName) == 0 || errno == ENODATA || errno == ENOTSUP;
  char text[16];
  return setxattr(nativePath, kName, text, ToRecord(attributes, text), 0) == 0;
}

}  // namespace

DWORD StoredAttributes(const char* nativePath) {
  char data[32];
  return FromRecord(data, getxattr(nativePath, kName, data, sizeof data));
}

namespace {

#ifdef SYS_getxattrat
constexpr long kGetXattrAt = SYS_getxattrat;
#else
constexpr long kGetXattrAt = 464;  // the same number on every architecture
#endif

// getxattrat(2), which spares the walk of the whole path for each entry of a listing; where
// the kernel has no such call (or a filter refuses it), the path is read from then on.
ssize_t RecordAt(int dirfd, const char* name, const char* nativePath, char* data, size_t size) {
  static std::atomic<bool> unsupported{false};
  if (!unsupported.load(std::memory_order_relaxed)) {
    struct {
      uint64_t value;
      uint32_t size;
      uint32_t flags;
    } args = {reinterpret_cast<uintptr_t>(data), static_cast<uint32_t>(size), 0};
    const long n = syscall(kGetXattrAt, dirfd, name, 0, kName, &args, sizeof args);
    if (n >= 0 || (errno != ENOSYS && errno != EPERM)) return n;
    unsupported.store(true, std::memory_order_relaxed);
  }
  return getxattr(nativePath, kName, data, size);
}

}  // namespace

DWORD StoredAttributesAt(int dirfd, const char* name, const char* nativePath, DWORD kept) {
  char data[32];
  return FromRecord(data, RecordAt(dirfd, name, nativePath, data, sizeof data), kept);
}

DWORD StoredAttributesOf(int fd) {
  char data[32];
  return FromRecord(data, fgetxattr(fd, kName, data, sizeof data));
}

bool StoreAttributesOf(int fd, DWORD attributes) {
  attributes &= kStoredAttributes;
  if (attributes == 0) return fremovexattr(fd, kName) == 0 || errno == ENODATA || errno == ENOTSUP;
  char text[16];
  return fsetxattr(fd, kName, text, ToRecord(attributes, text), 0) == 0;
}

namespace {

DWORD HiddenByName(const std::string& nativePath) {
  std::string path = nativePath;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  std::string folder, name;
  SplitNative(path, folder, name);
  return IsHiddenName(name) ? 0x2u : 0u;
}

}  // namespace

DWORD HiddenAndSystemOf(const std::string& nativePath) {
  return StoredAttributes(nativePath.c_str()) | HiddenByName(nativePath);
}

DWORD HiddenAndSystemFrom(DWORD stored, const std::string& nativePath) {
  return stored | HiddenByName(nativePath);
}

bool StoreAttributes(const char* nativePath, DWORD attributes) {
  return Store(nativePath, attributes & kStoredAttributes);
}

DWORD StoredFolderAttributes(const char* nativePath) {
  char data[32];
  return FromRecord(data, getxattr(nativePath, kName, data, sizeof data), kStoredFolderAttributes);
}

bool StoreFolderAttributes(const char* nativePath, DWORD attributes) {
  return Store(nativePath, attributes & kStoredFolderAttributes);
}

}  // namespace posix
