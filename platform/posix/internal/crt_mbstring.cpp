// Multibyte strings of code page 936: a lead byte 0x81-0xFE and the byte after it are one
// character, so searches never stop inside one (a trail byte 0x5C is not "\"). Case
// changes and case-insensitive comparisons take single-byte ASCII letters and the
// double-byte letters that have a case (full-width Latin, Greek, Cyrillic, Roman numerals)
// as units, by Unicode's simple mappings, as Windows maps them through the code page.
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/posix/internal/code_page.h"
#include "platform/posix/crt.h"
#include "platform/posix/internal/name_case.h"
#include "platform/base/dbcs_text.h"

namespace {

using uchar = unsigned char;

// Length in bytes of the character at p (1 or 2; a lead byte before the NUL is alone).
size_t CharLength(const uchar* p) { return dbcs::CharLength(reinterpret_cast<const char*>(p)); }

unsigned CharValue(const uchar* p) {
  return CharLength(p) == 2 ? (static_cast<unsigned>(p[0]) << 8) | p[1] : p[0];
}

uchar LowerAscii(uchar c) { return c >= 'A' && c <= 'Z' ? static_cast<uchar>(c + 0x20) : c; }
uchar UpperAscii(uchar c) { return c >= 'a' && c <= 'z' ? static_cast<uchar>(c - 0x20) : c; }

enum class Case { kLower, kUpper };

// The double-byte character at p in the other case, or as it is when it has none or that
// case is no double-byte character of 936.
unsigned ChangeDoubleByte(const uchar* p, Case to) {
  const unsigned same = CharValue(p);
  std::u16string wide;
  if (!posix::GbkToUtf16(reinterpret_cast<const char*>(p), 2, wide, true) || wide.size() != 1)
    return same;
  std::u16string changed = wide;
  if (to == Case::kLower) {
    posix::LowerInPlace(changed);
  } else {
    posix::UpperInPlace(changed);
  }
  std::string back;
  if (changed == wide || !posix::Utf16ToGbk(changed.data(), changed.size(), back) ||
      back.size() != 2)
    return same;
  return (static_cast<unsigned>(static_cast<uchar>(back[0])) << 8) | static_cast<uchar>(back[1]);
}

// One character (1 or 2 bytes at p) as a number, in the given case.
unsigned InCase(const uchar* p, Case to) {
  if (CharLength(p) == 2) return ChangeDoubleByte(p, to);
  return to == Case::kLower ? LowerAscii(*p) : UpperAscii(*p);
}

errno_t ChangeCase(uchar* str, size_t size, Case to) {
  if (str == nullptr) return size == 0 ? 0 : EINVAL;
  if (size == 0 || strnlen(reinterpret_cast<char*>(str), size) == size) {
    if (size > 0) str[0] = '\0';
    return EINVAL;
  }
  for (uchar* p = str; *p != '\0'; p += CharLength(p)) {
    const unsigned c = InCase(p, to);
    if (CharLength(p) == 2) {
      p[0] = static_cast<uchar>(c >> 8);
      p[1] = static_cast<uchar>(c & 0xFF);
    } else {
      *p = static_cast<uchar>(c);
    }
  }
  return 0;
}

}  // namespace

int _ismbblead(unsigned int c) {
  return posix::IsGbkLead(static_cast<uchar>(c & 0xFF)) && c <= 0xFF;
}

unsigned char* _mbsinc(const unsigned char* current) {
  if (current == nullptr) return nullptr;
  return const_cast<uchar*>(current + CharLength(current));
}

unsigned char* _mbschr(const unsigned char* str, unsigned int c) {
  if (str == nullptr) return nullptr;
  for (const uchar* p = str;; p += CharLength(p)) {
    if (CharValue(p) == c) return const_cast<uchar*>(p);
    if (*p == '\0') return nullptr;
  }
}

unsigned char* _mbsrchr(const unsigned char* str, unsigned int c) {
  if (str == nullptr) return nullptr;
  const uchar* found = nullptr;
  for (const uchar* p = str;; p += CharLength(p)) {
    if (CharValue(p) == c) found = p;
    if (*p == '\0') break;
  }
  return const_cast<uchar*>(found);
}

unsigned char* _mbsstr(const unsigned char* str, const unsigned char* strSearch) {
  if (str == nullptr || strSearch == nullptr) return nullptr;
  size_t n = strlen(reinterpret_cast<const char*>(strSearch));
  if (n == 0) return const_cast<uchar*>(str);
  for (const uchar* p = str; *p != '\0'; p += CharLength(p))
    if (strncmp(reinterpret_cast<const char*>(p), reinterpret_cast<const char*>(strSearch), n) == 0)
      return const_cast<uchar*>(p);
  return nullptr;
}

errno_t _mbslwr_s(unsigned char* str, size_t sizeInBytes) {
  return ChangeCase(str, sizeInBytes, Case::kLower);
}

errno_t _mbsupr_s(unsigned char* str, size_t sizeInBytes) {
  return ChangeCase(str, sizeInBytes, Case::kUpper);
}

int _mbsicmp(const unsigned char* string1, const unsigned char* string2) {
  if (string1 == nullptr || string2 == nullptr) return 0x7FFFFFFF;  // _NLSCMPERROR
  const uchar* a = string1;
  const uchar* b = string2;
  for (;;) {
    unsigned ca = InCase(a, Case::kLower);
    unsigned cb = InCase(b, Case::kLower);
    if (ca != cb) return ca < cb ? -1 : 1;
    if (ca == 0) return 0;
    a += CharLength(a);
    b += CharLength(b);
  }
}
