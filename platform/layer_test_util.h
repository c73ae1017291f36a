// Helpers of the layer tests (platform/layer_*_test.cpp), which run against our POSIX
// layer and against Wine.
#pragma once

#include <string>

#include "platform/win32.h"

namespace layer_test {

// Wine run as root (as CI runs it) lets POSIX permissions decide, and root writes to
// read-only files; Windows and our layer refuse. Tests of that rule skip under Wine.
inline bool UnderWine() {
#ifdef _WIN32
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
  return false;
#endif
}

// The last error of a call that is expected to fail, as a number for EXPECT_EQ.
inline unsigned long ErrorAfter(bool succeeded) { return succeeded ? 0ul : GetLastError(); }

}  // namespace layer_test
