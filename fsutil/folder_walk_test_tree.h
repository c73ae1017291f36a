// The small tree the folder walk tests share.
#pragma once

#include <string>

#include "platform/base/scoped_win32.h"
#include "tests/support/test_support.h"

namespace fsutil_test {

// root\a.txt (3 bytes)   root\b.bin (5)   root\.hidden (7)   root\.dot\x.txt (11)
// root\sub\c.txt (13)    root\sub\d.bin (17)   root\sub\empty (a folder)
// root\more.txt\y.txt (19)   root\more.txt\z.bin (23)
inline void MakeWalkTree(const std::string& root) {
  using testing_support::WriteFileBytes;
  WriteFileBytes(root + "\\a.txt", std::string(3, 'a'));
  WriteFileBytes(root + "\\b.bin", std::string(5, 'b'));
  WriteFileBytes(root + "\\.hidden", std::string(7, 'h'));
  WriteFileBytes(root + "\\.dot\\x.txt", std::string(11, 'x'));
  WriteFileBytes(root + "\\sub\\c.txt", std::string(13, 'c'));
  WriteFileBytes(root + "\\sub\\d.bin", std::string(17, 'd'));
  testing_support::MakeFolders(root + "\\sub\\empty");
  WriteFileBytes(root + "\\more.txt\\y.txt", std::string(19, 'y'));
  WriteFileBytes(root + "\\more.txt\\z.bin", std::string(23, 'z'));
}

// Every path of the tree, relative to its root, that a walk may touch.
inline const char* const kWalkTreePaths[] = {
    "a.txt",      "b.bin",      ".hidden",    ".dot",     ".dot\\x.txt",     "sub",
    "sub\\c.txt", "sub\\d.bin", "sub\\empty", "more.txt", "more.txt\\y.txt", "more.txt\\z.bin"};

// The relative paths of the list that exist below root, joined by ",".
inline std::string ExistingPaths(const std::string& root) {
  std::string found;
  for (const char* p : kWalkTreePaths) {
    DWORD a = GetFileAttributesA((root + "\\" + p).c_str());
    if (a == INVALID_FILE_ATTRIBUTES) continue;
    if (!found.empty()) found += ",";
    found += p;
  }
  return found;
}

// An event for a walk to poll, closed on scope exit.
inline ScopedObjectHandle MakeEvent(BOOL manualReset, BOOL signalled) {
  return ScopedObjectHandle(CreateEventA(nullptr, manualReset, signalled, nullptr));
}
inline ScopedObjectHandle SignalledEvent(BOOL manualReset = TRUE) {
  return MakeEvent(manualReset, TRUE);
}

}  // namespace fsutil_test
