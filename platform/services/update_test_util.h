// Helpers of the tests of the atomic replacement and the resource update
// (atomic_replace*_test.cpp, resource_update*_test.cpp), natively and under Wine.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/base/scoped_win32.h"
#include "platform/pe/image_pieces.h"
#include "platform/services/resource_update.h"
#include "platform/win32.h"
#include "tests/support/test_support.h"

namespace update_test {

// A built fixture (a stub program and the like), whole.
inline std::string Fixture(const char* name) {
  return testing_support::ReadFileBytes(std::string(DOVRANE_FIXTURES) + "\\" + name);
}

// The fixture written to `path` and an update of that file opened.
inline bool OpenUpdateOfFixture(ResourceUpdate& update, const std::string& path,
                                const char* fixture, bool deleteExisting) {
  testing_support::WriteFileBytes(path, Fixture(fixture));
  return update.Open(path.c_str(), deleteExisting);
}

// New content for a file: the text, then `zeros` zero bytes left to the writer.
inline pe::ImagePieces Content(const std::string& text, uint64_t zeros = 0) {
  pe::ImagePieces pieces;
  pieces.AppendOwned(std::vector<uint8_t>(text.begin(), text.end()));
  if (zeros != 0) pieces.AppendZeros(zeros);
  return pieces;
}

// The scene of the tests of a live update's hold: a target "stub.exe" holding "old", the
// name of a live update's temporary file beside it (not made here) and a dead update's
// temporary file, made.
struct Leftovers {
  std::string target, live, dead;
};
inline Leftovers MakeLeftovers(const testing_support::ScratchFolder& scratch) {
  const Leftovers made = {scratch / "stub.exe", scratch / ".stub.exe.Live01",
                          scratch / ".stub.exe.Dead01"};
  testing_support::WriteFileBytes(made.target, "old");
  testing_support::WriteFileBytes(made.dead, "left by a killed run");
  return made;
}

// The entries of a folder that a search for `pattern` finds, "." and ".." left out: each
// name with its attributes.
inline std::map<std::string, DWORD> EntriesIn(const std::string& folder,
                                              const char* pattern = "*") {
  std::map<std::string, DWORD> entries;
  WIN32_FIND_DATAA found;
  const ScopedSearchHandle search(FindFirstFileA((folder + "\\" + pattern).c_str(), &found));
  if (!search) return entries;
  do {
    const std::string name = found.cFileName;
    if (name != "." && name != "..") entries[name] = found.dwFileAttributes;
  } while (FindNextFileA(search.get(), &found));
  return entries;
}

inline std::set<std::string> NamesIn(const std::string& folder, const char* pattern = "*") {
  std::set<std::string> names;
  for (const auto& entry : EntriesIn(folder, pattern)) names.insert(entry.first);
  return names;
}

// The files of a folder (folders not counted).
inline size_t FilesIn(const std::string& folder) {
  size_t files = 0;
  for (const auto& entry : EntriesIn(folder)) {
    if (!(entry.second & FILE_ATTRIBUTE_DIRECTORY)) ++files;
  }
  return files;
}

}  // namespace update_test
