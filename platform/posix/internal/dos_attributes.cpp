// Hidden and system attributes in "user.DOSATTRIB", in Wine's format.
#include "platform/posix/internal/dos_attributes.h"

#include <sys/xattr.h>

#include <cerrno>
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
