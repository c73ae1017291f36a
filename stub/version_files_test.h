// Test-only: the stub fixture, copies of it with their version resource changed, and a
// reading of a file's version resources that goes through platform/pe rather than through
// the version service under test.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/pe/pe_image.h"
#include "platform/pe/resource_tree.h"
#include "platform/services/whole_file.h"
#include "platform/win32.h"
#include "tests/support/test_support.h"

namespace version_test {

// A mingw-built program whose version resource (language 0x0804) has FileVersion and
// ProductVersion "1.1.0.1" and the translation 0x0804 / 0x04B0.
inline std::string StubFixture() { return std::string(DOVRANE_FIXTURES) + "\\stub_reloc.exe"; }

// The RT_VERSION name 1 leaves of a file, by language; empty when the file cannot be read.
inline std::map<uint16_t, std::vector<uint8_t>> VersionLeaves(const std::string& path) {
  std::map<uint16_t, std::vector<uint8_t>> leaves;
  std::vector<uint8_t> file;
  pe::Image image;
  pe::ResourceTree tree;
  std::string error;
  if (!ReadWholeFile(path.c_str(), file) || !pe::ParseImage(file.data(), file.size(), image, error) ||
      !pe::ReadResourceTree(image, file.data(), file.size(), nullptr, tree, error)) {
    return leaves;
  }
  const pe::ResourceId type = pe::ResourceId::Number(16);
  const pe::ResourceId name = pe::ResourceId::Number(1);
  for (uint16_t language : tree.Languages(type, name)) {
    leaves[language] = tree.Find(type, name, language)->data.ToVector();
  }
  return leaves;
}

// Sets (or, with no bytes, removes) the version resource of one language.
inline void PutVersionResource(const std::string& path, uint16_t language,
                               std::vector<uint8_t> bytes) {
  HANDLE update = PeBeginUpdateResourceA(path.c_str(), FALSE);
  ASSERT_NE(update, nullptr) << path;
  ASSERT_TRUE(PeUpdateResourceA(update, RT_VERSION, MAKEINTRESOURCE(1), language,
                                bytes.empty() ? nullptr : bytes.data(),
                                static_cast<DWORD>(bytes.size())));
  ASSERT_TRUE(PeEndUpdateResourceA(update, FALSE));
}

// A copy of the stub fixture in the scratch folder.
inline std::string CopyOfStub(const testing_support::ScratchFolder& scratch,
                              const char* name = "Mirekast.exe") {
  const std::string copy = scratch / name;
  const std::string bytes = testing_support::ReadFileBytes(StubFixture());
  EXPECT_FALSE(bytes.empty()) << StubFixture();
  testing_support::WriteFileBytes(copy, bytes);
  return copy;
}

// The fixture's own version block (language 0x0804).
inline std::vector<uint8_t> StubBlock() { return VersionLeaves(StubFixture())[0x0804]; }

}  // namespace version_test
