// Test-only: version texts stamped over the two version strings of a block, and what the
// fixed part then holds. The block tests stamp every case; the file tests stamp the cases
// whose strings are the stub fixture's own.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace version_test {

struct TextCase {
  const char* name;
  const char* fileVersion;
  const char* productVersion;
  const char* text;
  bool stamped;
  uint32_t ms;
  uint32_t ls;
};

inline const TextCase kTextCases[] = {
    {"EightIntoSeven", "1.1.0.1", "1.1.0.1", "2.3.0.15", false, 0, 0},
    {"SevenIntoSeven", "1.1.0.1", "1.1.0.1", "2.3.0.1", true, 0x00020003, 0x00000001},
    {"ShorterOverLonger", "10.20.30.40", "10.20.30.40", "1.2.3.4", true, 0x00010002, 0x00030004},
    {"ShorterStringLimits", "1.0.0.1", "1.0.0.1000", "1.0.0.10", false, 0, 0},
    {"ShorterStringLimitsOtherSide", "1.0.0.1000", "1.0.0.1", "1.0.0.10", false, 0, 0},
    {"FitsTheShorter", "1.0.0.1", "1.0.0.1000", "1.0.0.9", true, 0x00010000, 0x00000009},
    {"TwoParts", "1.1.0.1", "1.1.0.1", "1.2", true, 0x00010002, 0},
    {"LowSixteenBits", "10.20.30.40", "10.20.30.40", "65537.1.0.1", true, 0x00010001, 1},
    {"MinusOne", "1.1.0.1", "1.1.0.1", "-1", true, 0xFFFF0000u, 0},
    {"Empty", "1.1.0.1", "1.1.0.1", "", true, 0, 0},
    {"LowSixteenBitsAlone", "1.1.0.1", "1.1.0.1", "65537", true, 0x00010000, 0},
    {"BeyondAnInt", "10.20.30.40", "10.20.30.40", "4294967297", true, 0x00010000, 0},
    {"NotANumber", "1.1.0.1", "1.1.0.1", "abc", true, 0, 0},
    {"TrailingCharacters", "10.20.30.40", "10.20.30.40", "2.3.0.15-rc", true, 0x00020003, 15},
    {"NotAscii", "10.20.30.40", "10.20.30.40", "2.3\xb0\xe6", false, 0, 0},
};

// The cases a copy of the stub fixture can take: its FileVersion and ProductVersion are
// "1.1.0.1".
inline std::vector<TextCase> FixtureTextCases() {
  std::vector<TextCase> cases;
  for (const TextCase& c : kTextCases) {
    if (strcmp(c.fileVersion, "1.1.0.1") == 0 && strcmp(c.productVersion, "1.1.0.1") == 0) {
      cases.push_back(c);
    }
  }
  return cases;
}

}  // namespace version_test
