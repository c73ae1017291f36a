#include "archive/unzip_link_check.h"

#include <cstring>

#include "archive/archive_path.h"
#include "fsutil/link_attributes.h"
#include "platform/base/dbcs_text.h"
#include "platform/win32.h"

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

enum class Component { kMissing, kLink, kPlain };

Component Look(const char* path) {
  DWORD attributes = GetFileAttributesA(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) return Component::kMissing;
  return IsLink(attributes) ? Component::kLink : Component::kPlain;
}

}  // namespace

bool PassesThroughLink(const char* path, size_t targetLength) {
  char prefix[MAX_PATH];
  const size_t length = strlen(path);
  if (length >= sizeof prefix || targetLength > length) return false;
  memcpy(prefix, path, length + 1);
  const char* p = path + targetLength;
  while (*p != '\0') {
    const char* start = p;
    while (*p != '\0' && !IsSeparator(*p)) p = dbcs::NextChar(p);
    if (p != start) {  // "a\\" ends in an empty component: nothing to ask about
      const size_t end = static_cast<size_t>(p - path);
      const char kept = prefix[end];
      prefix[end] = '\0';
      const Component c = Look(prefix);
      prefix[end] = kept;
      if (c == Component::kLink) return true;
      if (c == Component::kMissing) return false;
    }
    if (*p != '\0') ++p;
  }
  return false;
}
