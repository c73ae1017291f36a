#include "fsutil/folded_path.h"

#include <vector>

#include "platform/base/dbcs_text.h"
#include "platform/win32.h"

namespace {

char FoldAscii(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

}  // namespace

std::string FoldedPath(const std::string& path) {
  // The longest path the system handles, so that a long path fails later at its own call.
  std::vector<char> buffer(32768);
  const DWORD length =
      GetFullPathNameA(path.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
  if (length == 0 || length >= buffer.size()) return std::string();
  std::string full(buffer.data(), length);
  const char* last = dbcs::FindLastChar(full.c_str(), '\\');
  if (full.size() > 3 && last == full.c_str() + full.size() - 1) full.pop_back();
  return full;
}

size_t InsideFolder(const std::string& path, const std::string& folder) {
  size_t i = 0;
  while (i < folder.size()) {
    if (i >= path.size()) return 0;
    const size_t n = dbcs::CharLength(folder.c_str() + i);
    if (n == 2) {
      if (path.compare(i, 2, folder, i, 2) != 0) return 0;
    } else if (FoldAscii(path[i]) != FoldAscii(folder[i])) {
      return 0;
    }
    i += n;
  }
  if (i < path.size() && path[i] != '\\' && folder.back() != '\\') return 0;
  return i;
}
