// The four numbers of a version text a.b.c.d, read the way the build scripts have always
// had them read: "%d.%d.%d.%d", components the text does not reach stay 0, characters after
// the fourth number are ignored, and each number keeps only its low 16 bits.
#pragma once

#include <cstdint>

struct VersionNumbers {
  uint16_t part[4] = {0, 0, 0, 0};
  uint32_t high() const { return (static_cast<uint32_t>(part[0]) << 16) | part[1]; }
  uint32_t low() const { return (static_cast<uint32_t>(part[2]) << 16) | part[3]; }
};

VersionNumbers ReadVersionNumbers(const char* text);
