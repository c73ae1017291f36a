// Helpers of the layer tests (platform/layer_*_test.cpp), which run against our POSIX
// layer and against Wine.
#pragma once

#include <string>

#include "platform/base/scoped_win32.h"
#include "platform/win32.h"
#include "tests/support/test_support.h"
#ifndef _WIN32
#include <unistd.h>

#include "platform/posix/native.h"
#endif

namespace layer_test {

// Wine run as root lets POSIX permissions decide, and root writes to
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

// A symbolic link at `link` to `target` (a path relative to the link's folder, or full).
// False where no link could be made: Wine 8's CreateSymbolicLinkA reports success and makes
// none, so tests of links skip there (the integration tests make links from outside).
inline bool MakeLink(const std::string& link, const std::string& target, bool toFolder) {
#ifdef _WIN32
  CreateSymbolicLinkA(link.c_str(), target.c_str(),
                      toFolder ? SYMBOLIC_LINK_FLAG_DIRECTORY | 0x2 /* unprivileged */ : 0x2);
  return GetFileAttributesA(link.c_str()) != INVALID_FILE_ATTRIBUTES;
#else
  (void)toFolder;
  std::string nativeLink, nativeTarget;
  if (!posix::ToNativePath(link.c_str(), nativeLink)) return false;
  for (char c : target) nativeTarget += c == '\\' ? '/' : c;
  if (target.size() > 1 && target[1] == ':') nativeTarget = nativeTarget.substr(2);
  return symlink(nativeTarget.c_str(), nativeLink.c_str()) == 0;
#endif
}

// In `folder`: ".hidden" (empty, hidden by its name alone) and "ro.txt" (one byte,
// read-only), the files whose attributes come from their own state.
inline void MakeHiddenAndReadOnlyFiles(const std::string& folder) {
  testing_support::WriteFileBytes(folder + "\\.hidden", "");
  testing_support::WriteFileBytes(folder + "\\ro.txt", "x");
  testing_support::SetReadOnly(folder + "\\ro.txt", true);
}

constexpr const char* kNoLinksUnderWine = "Wine 8's CreateSymbolicLinkA makes no link";

}  // namespace layer_test
