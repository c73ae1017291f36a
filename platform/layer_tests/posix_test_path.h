// For tests of the native build only: the native path our layer maps a Windows path to, so a
// test can change a file behind the layer's back (truncate it, mount over it).
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/posix/native.h"

inline std::string NativeTestPath(const std::string& path) {
  std::string native;
  EXPECT_TRUE(posix::ToNativePath(path.c_str(), native));
  return native;
}
