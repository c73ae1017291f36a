// _splitpath_s and _makepath_s with the CRT's rules: the drive is the first two
// characters when the second is ":", the folder runs to the last "\" or "/", the
// extension from the last "." of the rest. Separators are found stepping over double-byte
// characters of code page 936.
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/posix/internal/code_page.h"
#include "platform/posix/crt.h"
#include "platform/base/dbcs_text.h"

namespace {

bool BadPair(const char* buffer, size_t size) { return (buffer == nullptr) != (size == 0); }

bool Put(char* buffer, size_t size, const char* from, size_t n) {
  if (buffer == nullptr) return true;
  if (n + 1 > size) return false;
  memcpy(buffer, from, n);
  buffer[n] = '\0';
  return true;
}

void Clear(char* buffer, size_t size) {
  if (buffer != nullptr && size > 0) buffer[0] = '\0';
}

// True when s ends with the single-byte character "\" or "/" (not a trail byte).
bool EndsWithSeparator(const char* s) {
  bool last = false;
  for (const char* p = s; *p != '\0';) {
    const size_t n = dbcs::CharLength(p);
    last = n == 1 && (*p == '\\' || *p == '/');
    p += n;
  }
  return last;
}

}  // namespace

errno_t _splitpath_s(const char* path, char* drive, size_t driveNumberOfElements, char* dir,
                     size_t dirNumberOfElements, char* fname, size_t nameNumberOfElements,
                     char* ext, size_t extNumberOfElements) {
  if (path == nullptr || BadPair(drive, driveNumberOfElements) ||
      BadPair(dir, dirNumberOfElements) || BadPair(fname, nameNumberOfElements) ||
      BadPair(ext, extNumberOfElements)) {
    Clear(drive, driveNumberOfElements);
    Clear(dir, dirNumberOfElements);
    Clear(fname, nameNumberOfElements);
    Clear(ext, extNumberOfElements);
    return EINVAL;
  }
  size_t length = strlen(path);
  size_t driveEnd = length >= 2 && path[1] == ':' ? 2 : 0;
  size_t dirEnd = driveEnd;  // one past the last separator
  size_t dot = std::string::npos;
  for (size_t i = driveEnd; i < length; ++i) {
    unsigned char c = static_cast<unsigned char>(path[i]);
    if (posix::IsGbkLead(c) && i + 1 < length) {
      ++i;
    } else if (c == '\\' || c == '/') {
      dirEnd = i + 1;
      dot = std::string::npos;
    } else if (c == '.') {
      dot = i;
    }
  }
  size_t extStart = dot == std::string::npos ? length : dot;
  bool ok = Put(drive, driveNumberOfElements, path, driveEnd) &&
            Put(dir, dirNumberOfElements, path + driveEnd, dirEnd - driveEnd) &&
            Put(fname, nameNumberOfElements, path + dirEnd, extStart - dirEnd) &&
            Put(ext, extNumberOfElements, path + extStart, length - extStart);
  if (ok) return 0;
  Clear(drive, driveNumberOfElements);
  Clear(dir, dirNumberOfElements);
  Clear(fname, nameNumberOfElements);
  Clear(ext, extNumberOfElements);
  return ERANGE;
}

errno_t _makepath_s(char* path, size_t sizeInCharacters, const char* drive, const char* dir,
                    const char* fname, const char* ext) {
  if (path == nullptr || sizeInCharacters == 0) return EINVAL;
  std::string out;
  if (drive != nullptr && *drive != '\0') {
    out.push_back(*drive);
    out.push_back(':');
  }
  if (dir != nullptr && *dir != '\0') {
    out += dir;
    if (!EndsWithSeparator(dir)) out.push_back('\\');
  }
  if (fname != nullptr) out += fname;
  if (ext != nullptr && *ext != '\0') {
    if (*ext != '.') out.push_back('.');
    out += ext;
  }
  if (out.size() + 1 > sizeInCharacters) {
    path[0] = '\0';
    return ERANGE;
  }
  memcpy(path, out.c_str(), out.size() + 1);
  return 0;
}
