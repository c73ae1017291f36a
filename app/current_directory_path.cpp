#include "app/current_directory_path.h"

bool CurrentDirectoryPlus(const char* suffix, char (&buffer)[MAX_PATH]) {
  memset(buffer, 0, sizeof buffer);
  // On a buffer too small the call answers the size it needs and writes nothing.
  const DWORD length = GetCurrentDirectoryA(MAX_PATH, buffer);
  const size_t suffixLength = strlen(suffix);
  if (length == 0 || length >= MAX_PATH || length + suffixLength > MAX_PATH - 1) {
    memset(buffer, 0, sizeof buffer);
    return false;
  }
  // The whole suffix and its terminator, checked to fit above.
  memcpy(buffer + length, suffix, suffixLength + 1);
  return true;
}
