// Windows paths to native paths: drive C: and a leading "\" are "/", the other drives
// and UNC shares do not exist, names cross as UTF-8, and a missing component is matched
// case-insensitively.
#include "platform/posix/internal/native_path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/posix/internal/case_match.h"
#include "platform/posix/internal/code_page.h"
#include "platform/posix/internal/path_translation.h"
#include "platform/posix/native.h"

namespace posix {

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// The common case without the full reading of the path: plain ASCII names joined by
// single separators, relative or below "C:\" or "\", none of them "." or "..", none
// ending in a dot or a space, no character Windows refuses. Such a path needs no
// folding and no conversion; false leaves every other path to the full reading.
// What each byte is in a plain path: 1 a name character, 2 a separator, 0 anything else.
struct PlainBytes {
  unsigned char kind[256] = {};
  PlainBytes() {
    for (int c = 0x20; c < 0x80; ++c) kind[c] = 1;
    for (char c : {'<', '>', ':', '"', '|', '?', '*'}) kind[static_cast<unsigned char>(c)] = 0;
    kind[static_cast<unsigned char>('\\')] = 2;
    kind[static_cast<unsigned char>('/')] = 2;
  }
};

bool TranslatePlainPath(const char* path, std::string& nativePath) {
  static const PlainBytes bytes;
  const char* p = path;
  bool rooted = false;
  if ((p[0] == 'C' || p[0] == 'c') && p[1] == ':') {
    if (!IsSeparator(p[2])) return false;  // "C:a" is relative to drive C:'s own folder
    p += 3;
    rooted = true;
  } else if (IsSeparator(p[0])) {
    if (IsSeparator(p[1])) return false;  // UNC
    p += 1;
    rooted = true;
  }
  const size_t length = strlen(p);
  if (length == 0) return false;
  std::string out(length + (rooted ? 1 : 0), '/');
  char* w = &out[rooted ? 1 : 0];
  char previous = '/';  // a separator before the first name
  for (size_t i = 0; i < length; ++i) {
    const char c = p[i];
    const unsigned char kind = bytes.kind[static_cast<unsigned char>(c)];
    if (kind == 1) {
      w[i] = c;
    } else if (kind == 2) {
      // An empty name, or a name ending in a dot or a space ("." and ".." among them).
      if (previous == '/' || previous == '.' || previous == ' ') return false;
      w[i] = '/';
    } else {
      return false;
    }
    previous = w[i];
  }
  // The last name must not end in a dot or a space; one trailing separator may stay.
  if (previous == '.' || previous == ' ') return false;
  nativePath = std::move(out);
  return true;
}

}  // namespace

bool NativeFromParsed(const WindowsPath& parsed, std::string& nativePath) {
  using Root = WindowsPath::Root;
  if (parsed.root == Root::kUnc) return Fail(ERROR_BAD_NETPATH);
  if ((parsed.root == Root::kDrive || parsed.root == Root::kDriveRelative) && parsed.drive != 'C')
    return Fail(ERROR_PATH_NOT_FOUND);
  if (HasInvalidNameCharacter(parsed)) return Fail(ERROR_INVALID_NAME);
  bool absolute = parsed.root == Root::kDrive || parsed.root == Root::kRooted;
  std::string joined = absolute ? "/" : "";
  for (size_t i = 0; i < parsed.parts.size(); ++i) {
    if (i > 0) joined.push_back('/');
    joined += parsed.parts[i];
  }
  if (joined.empty()) joined = ".";
  // A trailing separator stays: "file\" must fail as Windows fails it.
  if (parsed.trailingSeparator && !parsed.parts.empty()) joined.push_back('/');
  if (!GbkToUtf8(joined.data(), joined.size(), nativePath))
    return Fail(ERROR_NO_UNICODE_TRANSLATION);
  return true;
}

bool TranslatePath(const char* windowsPath, std::string& nativePath) {
  if (windowsPath == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  size_t length = strlen(windowsPath);
  if (length == 0) return Fail(ERROR_PATH_NOT_FOUND);
  if (length > kMaxAnsiPath) return Fail(ERROR_FILENAME_EXCED_RANGE);
  return TranslatePlainPath(windowsPath, nativePath) ||
         NativeFromParsed(ParseWindowsPath(windowsPath), nativePath);
}

bool ToNativePath(const char* windowsPath, std::string& nativePath) {
  struct stat st;
  int statErrno = 0;
  return ToNativePathAndStat(windowsPath, nativePath, st, &statErrno);
}

bool ToNativePathAndStat(const char* windowsPath, std::string& nativePath, struct stat& st,
                         int* statErrno) {
  if (!TranslatePath(windowsPath, nativePath)) return false;
  *statErrno = lstat(nativePath.c_str(), &st) == 0 ? 0 : errno;
  // Only a name that is missing as spelt is looked for in other cases, and looked at again.
  if ((*statErrno == ENOENT || *statErrno == ENOTDIR) && MatchCase(nativePath))
    *statErrno = lstat(nativePath.c_str(), &st) == 0 ? 0 : errno;
  return true;
}

std::string ToAnsiName(const std::string& nativeName) {
  std::string out;
  Utf8ToGbk(nativeName.data(), nativeName.size(), out);
  return out;
}

bool CurrentFolderNames(std::vector<std::string>& names) {
  names.clear();
  char buffer[4096];
  if (getcwd(buffer, sizeof buffer) == nullptr) return Fail(Win32ErrorFromErrno(errno));
  std::string ansi = ToAnsiName(buffer);
  size_t start = 0;
  while (start < ansi.size()) {
    size_t slash = ansi.find('/', start);
    if (slash == std::string::npos) slash = ansi.size();
    if (slash > start) names.push_back(ansi.substr(start, slash - start));
    start = slash + 1;
  }
  return true;
}

}  // namespace posix
