// Searches in ANSI path strings that step over double-byte characters, so that a trail byte
// equal to "\" (0x5C) is never taken for a separator. Thin typed wrappers over the C
// runtime's _mbs* functions, which work on unsigned char.
#pragma once

#include <cstddef>

#include "platform/win32.h"

namespace fsutil_text {

inline const char* FindText(const char* text, const char* what) {
  return reinterpret_cast<const char*>(_mbsstr(reinterpret_cast<const unsigned char*>(text),
                                               reinterpret_cast<const unsigned char*>(what)));
}

inline const char* FindChar(const char* text, unsigned char c) {
  return reinterpret_cast<const char*>(_mbschr(reinterpret_cast<const unsigned char*>(text), c));
}

inline const char* FindLastChar(const char* text, unsigned char c) {
  return reinterpret_cast<const char*>(_mbsrchr(reinterpret_cast<const unsigned char*>(text), c));
}

// The number of bytes of the character at text: 2 for a lead byte with a byte after it,
// otherwise 1 (a lead byte cut off by the terminator counts alone).
inline size_t CharLength(const char* text) {
  return _ismbblead(static_cast<unsigned char>(text[0])) && text[1] != '\0' ? 2 : 1;
}

}  // namespace fsutil_text
