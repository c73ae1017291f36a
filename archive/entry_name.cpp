#include "archive/entry_name.h"

#include "fsutil/device_name.h"
#include "platform/base/dbcs_text.h"
#include "platform/win32.h"

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

}  // namespace

bool IsSafeEntryName(const char* name) {
  if (name == nullptr || name[0] == '\0' || IsSeparator(name[0])) return false;
  const char* p = name;
  bool componentEmpty = true;
  bool onlyDotsAndSpaces = true;
  for (;;) {
    char c = *p;
    if (c == '\0' || IsSeparator(c)) {
      bool last = c == '\0';
      if (componentEmpty) {
        if (!last) return false;  // "a\\b"
      } else if (onlyDotsAndSpaces) {
        return false;
      }
      if (last) return true;
      componentEmpty = true;
      onlyDotsAndSpaces = true;
      ++p;
      continue;
    }
    if (c == ':') return false;
    componentEmpty = false;
    if (c != '.' && c != ' ') onlyDotsAndSpaces = false;
    p = dbcs::NextChar(p);
  }
}

bool IsWritableEntryName(const char* name) {
  if (IsSafeEntryName(name) && !NamesDevice(name)) return true;
  SetLastError(ERROR_INVALID_NAME);
  return false;
}
