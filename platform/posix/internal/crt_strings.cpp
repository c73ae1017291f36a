// The secure string copies of the Microsoft CRT, case-insensitive comparisons and the
// kernel32 string helpers. Without an invalid-parameter handler the secure copies report
// by their result: the destination becomes empty and EINVAL or ERANGE comes back.
#include <cerrno>
#include <cstring>

#include "platform/posix/crt.h"
#include "platform/posix/win32_kernel.h"

namespace {

int LowerAscii(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 0x20 : c; }

// Copies up to count bytes of src after the first at bytes of dest.
errno_t CopyBounded(char* dest, size_t destsz, size_t at, const char* src, size_t count) {
  size_t n = 0;
  while (n < count && src[n] != '\0') ++n;
  bool truncate = count == _TRUNCATE;
  if (at + n + 1 > destsz) {
    if (!truncate) {
      dest[0] = '\0';
      return ERANGE;
    }
    size_t fit = destsz - at - 1;
    memcpy(dest + at, src, fit);
    dest[at + fit] = '\0';
    return STRUNCATE;
  }
  memcpy(dest + at, src, n);
  dest[at + n] = '\0';
  return 0;
}

}  // namespace

errno_t strcpy_s(char* dest, size_t destsz, const char* src) {
  if (dest == nullptr || destsz == 0) return EINVAL;
  if (src == nullptr) {
    dest[0] = '\0';
    return EINVAL;
  }
  return CopyBounded(dest, destsz, 0, src, strlen(src));
}

errno_t strncpy_s(char* dest, size_t destsz, const char* src, size_t count) {
  if (dest == nullptr && destsz == 0 && count == 0) return 0;
  if (dest == nullptr || destsz == 0) return EINVAL;
  if (src == nullptr) {
    dest[0] = '\0';
    return count == 0 ? 0 : EINVAL;
  }
  return CopyBounded(dest, destsz, 0, src, count);
}

errno_t strcat_s(char* dest, size_t destsz, const char* src) {
  if (dest == nullptr || destsz == 0) return EINVAL;
  size_t at = strnlen(dest, destsz);
  if (src == nullptr || at == destsz) {
    dest[0] = '\0';
    return EINVAL;
  }
  return CopyBounded(dest, destsz, at, src, strlen(src));
}

errno_t strncat_s(char* dest, size_t destsz, const char* src, size_t count) {
  if (dest == nullptr && destsz == 0 && count == 0) return 0;
  if (dest == nullptr || destsz == 0) return EINVAL;
  size_t at = strnlen(dest, destsz);
  if (at == destsz || (src == nullptr && count != 0)) {
    dest[0] = '\0';
    return EINVAL;
  }
  if (src == nullptr) return 0;
  if (count == _TRUNCATE && at + 1 == destsz && src[0] != '\0') return STRUNCATE;
  return CopyBounded(dest, destsz, at, src, count);
}

int _strnicmp(const char* string1, const char* string2, size_t count) {
  if (string1 == nullptr || string2 == nullptr) return 0x7FFFFFFF;  // _NLSCMPERROR
  for (size_t i = 0; i < count; ++i) {
    int a = LowerAscii(static_cast<unsigned char>(string1[i]));
    int b = LowerAscii(static_cast<unsigned char>(string2[i]));
    if (a != b || a == 0) return a - b;
  }
  return 0;
}

int _stricmp(const char* string1, const char* string2) {
  return _strnicmp(string1, string2, static_cast<size_t>(-1));
}

// Windows compares with the user's locale; the tool only needs equality and a stable
// order, so this is _stricmp's ordinal order reduced to -1, 0, 1. Null sorts first.
int lstrcmpiA(LPCSTR lpString1, LPCSTR lpString2) {
  if (lpString1 == nullptr || lpString2 == nullptr)
    return lpString1 == lpString2 ? 0 : (lpString1 == nullptr ? -1 : 1);
  int r = _stricmp(lpString1, lpString2);
  return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

int lstrlenA(LPCSTR lpString) {
  return lpString == nullptr ? 0 : static_cast<int>(strlen(lpString));
}
