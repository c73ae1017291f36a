#include "platform/base/dbcs_text.h"

#include <cstring>

namespace dbcs {

const char* FindText(const char* text, const char* what) {
  if (text == nullptr || what == nullptr) return nullptr;
  const size_t n = strlen(what);
  for (const char* p = text;; p = NextChar(p)) {
    if (strncmp(p, what, n) == 0) return p;
    if (*p == '\0') return nullptr;
  }
}

const char* FindChar(const char* text, char c) {
  if (text == nullptr) return nullptr;
  for (const char* p = text; *p != '\0'; p = NextChar(p)) {
    if (*p == c && CharLength(p) == 1) return p;
  }
  return nullptr;
}

const char* FindLastChar(const char* text, char c) {
  if (text == nullptr) return nullptr;
  const char* last = nullptr;
  for (const char* p = text; *p != '\0'; p = NextChar(p)) {
    if (*p == c && CharLength(p) == 1) last = p;
  }
  return last;
}

}  // namespace dbcs
