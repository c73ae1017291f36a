#include "stub/version_numbers.h"

namespace {

// The blanks %d skips in the "C" locale; no locale is consulted, so both builds agree.
bool IsBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// One signed decimal at *cursor, reduced to its low 16 bits as it is read: the value modulo
// 65536 of every prefix is enough to know the full value's low 16 bits. False, cursor
// unmoved in meaning, when no digit follows the blanks and the sign.
bool ReadNumber(const char** cursor, uint16_t* number) {
  const char* p = *cursor;
  while (IsBlank(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  if (!IsDigit(*p)) return false;
  uint32_t low = 0;
  for (; IsDigit(*p); ++p) low = (low * 10 + static_cast<uint32_t>(*p - '0')) & 0xFFFF;
  *number = static_cast<uint16_t>(negative ? (0x10000 - low) & 0xFFFF : low);
  *cursor = p;
  return true;
}

}  // namespace

VersionNumbers ReadVersionNumbers(const char* text) {
  VersionNumbers numbers;
  if (!text) return numbers;
  const char* cursor = text;
  for (int i = 0; i < 4; ++i) {
    if (i > 0 && *cursor++ != '.') break;
    if (!ReadNumber(&cursor, &numbers.part[i])) break;
  }
  return numbers;
}
