// Inside the POSIX layer: the conversions between the ANSI code page (936, GBK), UTF-8
// (native names) and UTF-16 (the wide forms of Win32). Pure ASCII text passes unchanged
// without a call into iconv.
#pragma once

#include <cstddef>
#include <string>

namespace posix {

// True for a lead byte of a double-byte character of code page 936.
inline bool IsGbkLead(unsigned char c) { return c >= 0x81 && c <= 0xFE; }

// GBK to UTF-8; false (out unspecified) when the bytes are not valid 936 text.
bool GbkToUtf8(const char* data, size_t size, std::string& out);
// UTF-8 to GBK with "?" for each character GBK lacks and each invalid byte; false when
// something had to be replaced.
bool Utf8ToGbk(const char* data, size_t size, std::string& out);

// GBK to UTF-16; invalid input fails when strict, else each bad byte becomes "?".
bool GbkToUtf16(const char* data, size_t size, std::u16string& out, bool strict);
// UTF-16 to GBK, "?" for what GBK lacks; false when something had to be replaced.
bool Utf16ToGbk(const char16_t* data, size_t size, std::string& out);

// UTF-8 <-> UTF-16 of our own; invalid input fails when strict, else becomes U+FFFD.
bool Utf8ToUtf16(const char* data, size_t size, std::u16string& out, bool strict);
bool Utf16ToUtf8(const char16_t* data, size_t size, std::string& out, bool strict);

inline bool IsAscii(const char* data, size_t size) {
  for (size_t i = 0; i < size; ++i)
    if (static_cast<unsigned char>(data[i]) >= 0x80) return false;
  return true;
}

}  // namespace posix
