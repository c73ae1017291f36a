#include "archive/archive_path.h"

#include <cctype>
#include <cstring>

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Appends text to out (length n so far); false when it does not fit.
bool Append(char* out, size_t outSize, size_t& n, const char* text) {
  size_t length = strlen(text);
  if (length >= outSize - n) return false;
  memcpy(out + n, text, length + 1);
  n += length;
  return true;
}

void CopyRange(char* out, const char* begin, const char* end) {
  size_t n = static_cast<size_t>(end - begin);
  memcpy(out, begin, n);
  out[n] = '\0';
}

}  // namespace

const char* LastSeparator(const char* path) {
  const char* backslash = dbcs::FindLastChar(path, '\\');
  const char* slash = dbcs::FindLastChar(path, '/');
  return backslash == nullptr || (slash != nullptr && slash > backslash) ? slash : backslash;
}

const char* LastComponent(const char* path) {
  const char* separator = LastSeparator(path);
  return separator ? separator + 1 : path;
}

bool SplitPath(const char* path, PathParts& parts) {
  parts.drive[0] = parts.folder[0] = parts.baseName[0] = parts.extension[0] = '\0';
  if (path == nullptr || strlen(path) >= MAX_PATH) return false;
  const char* rest = path;
  if (path[0] != '\0' && dbcs::CharLength(path) == 1 && path[1] == ':') {
    CopyRange(parts.drive, path, path + 2);
    rest = path + 2;
  }
  const char* name = LastComponent(rest);
  CopyRange(parts.folder, rest, name);
  const char* dot = dbcs::FindLastChar(name, '.');
  const char* end = name + strlen(name);
  CopyRange(parts.baseName, name, dot ? dot : end);
  CopyRange(parts.extension, dot ? dot : end, end);
  return true;
}

bool ComposePath(char* out, size_t outSize, const char* drive, const char* folder,
                 const char* baseName, const char* extension) {
  size_t n = 0;
  out[0] = '\0';
  bool ok = true;
  if (drive && drive[0]) {
    char letter[3] = {drive[0], ':', '\0'};
    ok = Append(out, outSize, n, letter);
  }
  if (ok && folder && folder[0]) {
    ok = Append(out, outSize, n, folder);
    const char* last = LastSeparator(folder);
    if (ok && !(last && last[1] == '\0')) ok = Append(out, outSize, n, "\\");
  }
  if (ok && baseName) ok = Append(out, outSize, n, baseName);
  if (ok && extension && extension[0]) {
    if (extension[0] != '.') ok = Append(out, outSize, n, ".");
    if (ok) ok = Append(out, outSize, n, extension);
  }
  if (!ok) out[0] = '\0';
  return ok;
}

bool GetFullPath(const char* path, char* out) {
  out[0] = '\0';
  if (path == nullptr || path[0] == '\0') return false;
  DWORD n = GetFullPathNameA(path, MAX_PATH, out, nullptr);
  if (n == 0 || n >= MAX_PATH) {
    out[0] = '\0';
    return false;
  }
  return true;
}

bool CopyPathString(char* out, const char* path) {
  out[0] = '\0';
  if (path == nullptr) return false;
  size_t n = strlen(path);
  if (n >= MAX_PATH) return false;
  memcpy(out, path, n + 1);
  return true;
}

bool IsRelativePath(const char* path) {
  if (IsSeparator(path[0])) return false;
  return dbcs::FindChar(path, ':') == nullptr;
}

bool PathStartsWith(const char* path, const char* root) {
  const char* p = path;
  const char* r = root;
  while (*r) {
    if (*p == '\0') return false;
    if (dbcs::CharLength(r) == 2) {
      if (p[0] != r[0] || p[1] != r[1]) return false;
      p += 2;
      r += 2;
      continue;
    }
    // A lead byte cut off by the terminator is a character of its own, as in the root.
    if (dbcs::CharLength(p) == 2) return false;
    if (tolower(static_cast<unsigned char>(*p)) != tolower(static_cast<unsigned char>(*r))) {
      return false;
    }
    ++p;
    ++r;
  }
  return true;
}
