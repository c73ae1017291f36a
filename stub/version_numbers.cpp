#include "stub/version_numbers.h"

#include "platform/win32.h"

VersionNumbers ReadVersionNumbers(const char* text) {
  VersionNumbers numbers;
  if (!text) return numbers;
  int read[4] = {0, 0, 0, 0};
  // The count of components read does not matter: unreached ones stay 0.
  (void)sscanf(text, "%d.%d.%d.%d", &read[0], &read[1], &read[2], &read[3]);
  for (int i = 0; i < 4; ++i) numbers.part[i] = static_cast<uint16_t>(read[i] & 0xFFFF);
  return numbers;
}
