#include "fsutil/device_name.h"

#include <cstddef>
#include <initializer_list>

#include "platform/base/dbcs_text.h"

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameLetters(const char* text, size_t length, const char* upper) {
  size_t i = 0;
  for (; i < length && upper[i] != '\0'; ++i) {
    if (Upper(text[i]) != upper[i]) return false;
  }
  return i == length && upper[i] == '\0';
}

// The part of a component before its first "." with trailing spaces dropped, is it a
// device? Windows reads "COM1 .log" and "aux.tar.gz" as the devices.
bool IsDeviceStem(const char* stem, size_t length) {
  while (length > 0 && stem[length - 1] == ' ') --length;
  for (const char* device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"}) {
    if (SameLetters(stem, length, device)) return true;
  }
  if (length == 4 && (SameLetters(stem, 3, "COM") || SameLetters(stem, 3, "LPT"))) {
    return stem[3] >= '0' && stem[3] <= '9';
  }
  return false;
}

}  // namespace

bool NamesDevice(const char* name) {
  if (name == nullptr) return false;
  const char* p = name;
  while (*p != '\0') {
    const char* start = p;
    const char* dot = nullptr;
    while (*p != '\0' && !IsSeparator(*p)) {
      if (*p == '.' && dot == nullptr) dot = p;
      p = dbcs::NextChar(p);
    }
    const char* stemEnd = dot != nullptr ? dot : p;
    if (IsDeviceStem(start, static_cast<size_t>(stemEnd - start))) return true;
    if (*p != '\0') ++p;
  }
  return false;
}
