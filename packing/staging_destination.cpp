#include "packing/staging_destination.h"

#include <vector>

#include "platform/win32.h"

namespace {

// The full path of `path`, or "" when the system cannot form one. The buffer is the
// longest path the system handles, so that a long destination fails later at its copy
// with its own reason rather than here.
std::string FullPath(const std::string& path) {
  std::vector<char> buffer(32768);
  const DWORD length =
      GetFullPathNameA(path.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
  if (length == 0 || length >= buffer.size()) return std::string();
  std::string full(buffer.data(), length);
  // "C:\" keeps its separator; every other folder is compared without one. A 0x5C that
  // ends a double-byte character is no separator.
  size_t last = std::string::npos;
  for (size_t i = 0; i < full.size(); i += IsDBCSLeadByte(BYTE(full[i])) ? 2 : 1) last = i;
  if (full.size() > 3 && last == full.size() - 1 && full[last] == '\\') full.pop_back();
  return full;
}

char FoldAscii(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

// Length of the part of `path` that equals `prefix` with ASCII letters compared without
// case, as the file system compares names; double-byte characters are compared whole, so
// that a trail byte is never folded. Returns 0 when `prefix` is not a prefix of `path`.
size_t MatchedPrefix(const std::string& path, const std::string& prefix) {
  size_t i = 0;
  while (i < prefix.size()) {
    if (i >= path.size()) return 0;
    if (IsDBCSLeadByte(BYTE(prefix[i]))) {
      if (i + 1 >= prefix.size() || i + 1 >= path.size() || path[i] != prefix[i] ||
          path[i + 1] != prefix[i + 1]) {
        return 0;
      }
      i += 2;
      continue;
    }
    if (FoldAscii(path[i]) != FoldAscii(prefix[i])) return 0;
    ++i;
  }
  return i;
}

bool IsLink(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

}  // namespace

StagingDestination::StagingDestination(const std::string& stagingRoot)
    : root(FullPath(stagingRoot)) {}

bool StagingDestination::Holds(const std::string& path) const {
  if (root.empty()) return false;
  const std::string full = FullPath(path);
  // A path too long for the system to fold is too long for every file call as well: the
  // copy fails on it with its own reason.
  if (full.empty()) return true;
  const size_t matched = MatchedPrefix(full, root);
  if (matched == 0) return false;
  if (matched < full.size() && full[matched] != '\\' && root.back() != '\\') return false;
  // The staging folder, every folder below it on the way, and the destination itself.
  if (IsLink(root)) return false;
  for (size_t i = matched + 1; i < full.size(); ++i) {
    if (IsDBCSLeadByte(BYTE(full[i]))) {
      ++i;
    } else if (full[i] == '\\' && IsLink(full.substr(0, i))) {
      return false;
    }
  }
  return matched == full.size() || !IsLink(full);
}
