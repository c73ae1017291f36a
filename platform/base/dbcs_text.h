// Searches in ANSI strings that step over the double-byte characters of the ANSI code page,
// so that a trail byte equal to "\" (0x5C) or to a letter is never taken for one. The one
// helper of the whole code base for such searches: the C runtime's _mbsstr and friends
// differ between Windows and Wine (Wine 8's _mbsstr compares bytes), so system code never
// calls them. Lead bytes are told by IsDBCSLeadByte, as Windows tells them.
#pragma once

#include <cstddef>

#include "platform/win32.h"

namespace dbcs {

// Whether b starts a double-byte character. Lead bytes lie above 0x7F, so plain ASCII,
// most of every path, needs no look-up.
inline bool IsLeadByte(unsigned char b) { return b >= 0x80 && IsDBCSLeadByte(b) != FALSE; }

// The bytes of the character at text: 2 for a lead byte with a byte after it, otherwise 1
// (a lead byte cut off by the terminator counts alone).
inline size_t CharLength(const char* text) {
  return IsLeadByte(static_cast<unsigned char>(text[0])) && text[1] != '\0' ? 2 : 1;
}

// The character after the one at text.
inline const char* NextChar(const char* text) { return text + CharLength(text); }

// The first place where `what` begins at a character of text, or null; an empty `what`
// is found at the start.
const char* FindText(const char* text, const char* what);

// The first and the last single-byte character c of text, or null (c is not a lead byte).
const char* FindChar(const char* text, char c);
const char* FindLastChar(const char* text, char c);

}  // namespace dbcs
