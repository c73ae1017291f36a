// The quick translation of plain paths must give what the full reading gives, for every
// path it takes; the others fall through to the full reading.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "platform/posix/internal/path_translation.h"
#include "platform/win32.h"

namespace {

// TranslatePath's answer, or "error N" when it refuses.
std::string Translated(const std::string& path) {
  std::string native;
  if (!posix::TranslatePath(path.c_str(), native)) return "error " + std::to_string(GetLastError());
  return native;
}

std::string FullyRead(const std::string& path) {
  std::string native;
  if (!posix::NativeFromParsed(posix::ParseWindowsPath(path.c_str()), native))
    return "error " + std::to_string(GetLastError());
  return native;
}

TEST(NativePath, PlainPathsAsTheFullReadingHasThem) {
  const char* paths[] = {
      "a",        "a\\b",  "a/b\\c", "a\\b\\",      "C:\\a\\b", "c:/a",    "\\a\\b",
      "C:\\",     "\\",    "C:a",    "D:\\a",       "\\\\s\\x", "a\\\\b",  "a\\.\\b",
      "a\\..\\b", "a.\\b", "a\\b.",  "a\\b ",       "a \\b",    ".hidden", "a\\.git\\x",
      "a*b",      "a:b",   "a\\b?",  "\xB1\x5C\\x", "Cat\\x",   "C",       "a b\\c d.txt",
  };
  for (const char* path : paths) EXPECT_EQ(Translated(path), FullyRead(path)) << path;
}

TEST(NativePath, RandomPathsAsTheFullReadingHasThem) {
  const char alphabet[] = {'a', 'B', '.', ' ', '\\', '/', 'C', ':', '*', '\x81', '\x40', '~'};
  std::mt19937 random(20240611u);
  for (int n = 0; n < 20000; ++n) {
    std::string path;
    const size_t length = 1 + random() % 12;
    for (size_t i = 0; i < length; ++i) path.push_back(alphabet[random() % sizeof alphabet]);
    ASSERT_EQ(Translated(path), FullyRead(path)) << path;
  }
}

}  // namespace
