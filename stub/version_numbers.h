// The four numbers of a version text a.b.c.d, read the way the build scripts have always
// had them read ("%d.%d.%d.%d"): each number is a signed decimal, blanks before it skipped,
// a point between two numbers; components the text does not reach stay 0, a text that does
// not begin with a number gives 0.0.0.0, characters after the fourth number are ignored,
// and each number keeps only its low 16 bits.
//
// Our own reader, not the C library's: the runtimes' %d disagree on a number that does not
// fit an int (the C language leaves it undefined), so the two builds stamped different
// numbers. Here a number of any length keeps the low 16 bits of its full value
// (4294967297 gives 1, -1 gives 65535), the same on every platform.
#pragma once

#include <cstdint>

struct VersionNumbers {
  uint16_t part[4] = {0, 0, 0, 0};
  uint32_t high() const { return (static_cast<uint32_t>(part[0]) << 16) | part[1]; }
  uint32_t low() const { return (static_cast<uint32_t>(part[2]) << 16) | part[3]; }
};

VersionNumbers ReadVersionNumbers(const char* text);
