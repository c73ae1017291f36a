// Inside the POSIX layer: comparing names the way NTFS does, by their upper-cased UTF-16
// code units (Unicode simple upper-case mapping, one unit at a time).
#pragma once

#include <string>

namespace posix {

// The upper-cased UTF-16 form of a native (UTF-8) name; invalid bytes become U+FFFD.
std::u16string UpperKey(const std::string& utf8Name);
// Upper-cases and lower-cases UTF-16 text in place (Unicode's simple mappings).
void UpperInPlace(std::u16string& text);
void LowerInPlace(std::u16string& text);

}  // namespace posix
