#include "packing/ansi_from_utf8.h"

#include <climits>

#include "platform/win32.h"

namespace {

using WideString = std::basic_string<WCHAR>;

bool Widen(UINT codePage, DWORD flags, const std::string& in, WideString& out) {
  out.clear();
  if (in.empty()) return true;
  const int length = static_cast<int>(in.size());
  int n = MultiByteToWideChar(codePage, flags, in.data(), length, nullptr, 0);
  if (n <= 0) return false;
  out.resize(static_cast<size_t>(n));
  return MultiByteToWideChar(codePage, flags, in.data(), length, &out[0], n) == n;
}

bool Narrow(const WideString& in, std::string& out, bool& usedDefault) {
  out.clear();
  usedDefault = false;
  if (in.empty()) return true;
  const int length = static_cast<int>(in.size());
  BOOL used = FALSE;
  int n = WideCharToMultiByte(CP_ACP, 0, in.data(), length, nullptr, 0, nullptr, &used);
  if (n <= 0) return false;
  out.resize(static_cast<size_t>(n));
  used = FALSE;
  if (WideCharToMultiByte(CP_ACP, 0, in.data(), length, &out[0], n, nullptr, &used) != n) {
    return false;
  }
  usedDefault = used != FALSE;
  return true;
}

}  // namespace

bool AnsiFromUtf8(const std::string& utf8, std::string& ansi) {
  if (utf8.size() > static_cast<size_t>(INT_MAX) / 4) {
    ansi.assign(1, '?');
    return false;
  }
  WideString wide;
  const bool valid = Widen(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, wide);
  // Bad bytes still get a readable stand-in (U+FFFD, then "?") for the failure text.
  if (!valid) Widen(CP_UTF8, 0, utf8, wide);
  bool usedDefault = false;
  if (!Narrow(wide, ansi, usedDefault)) {
    ansi.assign(1, '?');
    return false;
  }
  if (!valid || usedDefault) return false;
  // The system may map a character the code page lacks to a look-alike (best fit) without
  // reporting a default character; only an exact round trip proves that the name is the
  // one the list meant.
  WideString back;
  return Widen(CP_ACP, MB_ERR_INVALID_CHARS, ansi, back) && back == wide;
}
