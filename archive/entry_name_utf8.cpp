#include "archive/entry_name_utf8.h"

#include <vector>

#include "platform/win32.h"

namespace {

// MultiByteToWideChar into a vector; false when the bytes are not valid in the code page
// (strict) or the conversion fails.
bool ToWide(UINT codePage, DWORD flags, const char* text, size_t size, std::vector<WCHAR>& wide) {
  wide.clear();
  if (size == 0) return true;
  const int length = static_cast<int>(size);
  int units = MultiByteToWideChar(codePage, flags, text, length, nullptr, 0);
  if (units <= 0) return false;
  wide.resize(static_cast<size_t>(units));
  return MultiByteToWideChar(codePage, flags, text, length, wide.data(), units) == units;
}

// WideCharToMultiByte with the default character; usedDefault tells whether it was needed.
bool ToAnsi(const std::vector<WCHAR>& wide, std::string& ansi, BOOL& usedDefault) {
  ansi.clear();
  usedDefault = FALSE;
  if (wide.empty()) return true;
  const int units = static_cast<int>(wide.size());
  int bytes = WideCharToMultiByte(CP_ACP, 0, wide.data(), units, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return false;
  ansi.resize(static_cast<size_t>(bytes));
  return WideCharToMultiByte(CP_ACP, 0, wide.data(), units, &ansi[0], bytes, nullptr,
                             &usedDefault) == bytes;
}

}  // namespace

bool Utf8NameToAnsi(const char* utf8, size_t size, std::string& ansi) {
  ansi.clear();
  std::vector<WCHAR> wide;
  const bool valid = ToWide(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, size, wide);
  if (valid && GetACP() == CP_UTF8) {  // a system whose ANSI code page is UTF-8 itself
    ansi.assign(utf8, size);
    return true;
  }
  if (!valid) {
    // Not UTF-8 at all: a readable form only, with the replacement character as "?".
    BOOL unused = FALSE;
    if (!ToWide(CP_UTF8, 0, utf8, size, wide) || !ToAnsi(wide, ansi, unused)) ansi.clear();
    return false;
  }
  BOOL usedDefault = FALSE;
  if (!ToAnsi(wide, ansi, usedDefault)) {
    ansi.clear();
    return false;
  }
  if (usedDefault) return false;
  // The way back must give the same characters: a best-fit mapping would not.
  std::vector<WCHAR> back;
  return ToWide(CP_ACP, MB_ERR_INVALID_CHARS, ansi.data(), ansi.size(), back) && back == wide;
}
