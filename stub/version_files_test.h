// Test-only: the stub fixture, copies of it with their version resource changed, and a
// reading of a file's version resources and their strings that goes through platform/pe
// rather than through the version service under test.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/pe/pe_image.h"
#include "platform/pe/resource_tree.h"
#include "platform/pe/version_block.h"
#include "platform/services/resource_update.h"
#include "platform/services/whole_file.h"
#include "platform/win32.h"
#include "stub/version_fields.h"
#include "tests/support/test_support.h"

namespace version_test {

// A built fixture, by file name.
inline std::string Fixture(const char* name) { return std::string(DOVRANE_FIXTURES) + "\\" + name; }

// A mingw-built program whose version resource (language 0x0804) has FileVersion and
// ProductVersion "1.1.0.1" and the translation 0x0804 / 0x04B0.
inline std::string StubFixture() { return Fixture("stub_reloc.exe"); }

// The RT_VERSION name 1 leaves of a file, by language; empty when the file cannot be read.
inline std::map<uint16_t, std::vector<uint8_t>> VersionLeaves(const std::string& path) {
  std::map<uint16_t, std::vector<uint8_t>> leaves;
  std::vector<uint8_t> file;
  pe::Image image;
  pe::ResourceTree tree;
  std::string error;
  if (!ReadWholeFile(path.c_str(), file) ||
      !pe::ParseImage(file.data(), file.size(), image, error) ||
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
  ResourceUpdate update;
  ASSERT_TRUE(update.Open(path.c_str())) << path;
  if (bytes.empty()) {
    ASSERT_TRUE(update.Remove(RT_VERSION, MAKEINTRESOURCE(1), language));
  } else {
    ASSERT_TRUE(update.Set(RT_VERSION, MAKEINTRESOURCE(1), language, bytes.data(),
                           static_cast<DWORD>(bytes.size())));
  }
  ASSERT_TRUE(update.Commit());
}

// A copy of a program (the stub fixture unless told) in the scratch folder.
inline std::string CopyOfStub(const testing_support::ScratchFolder& scratch,
                              const char* name = "Mirekast.exe",
                              const std::string& from = StubFixture()) {
  const std::string copy = scratch / name;
  const std::string bytes = testing_support::ReadFileBytes(from);
  EXPECT_FALSE(bytes.empty()) << from;
  testing_support::WriteFileBytes(copy, bytes);
  return copy;
}

// Version texts of the tests are ASCII: one unit is one byte.
inline std::string Narrow(const std::u16string& text) {
  return std::string(text.begin(), text.end());
}

// A node's key, read with our walker; version block keys are ASCII.
inline std::string KeyOf(const pe::VersionBlock& block, const pe::VersionNode& node) {
  std::string key;
  for (size_t i = 0; i < node.keyUnits; ++i) key += static_cast<char>(block.Word(node.key + 2 * i));
  return key;
}

// A string of a translation's table, read with our walker; "<missing>" when there is none.
inline std::string StringOf(const std::vector<uint8_t>& block,
                            const VersionTranslation& translation, const char* name) {
  const pe::VersionBlock view(block.data(), block.size());
  VersionString s;
  if (!FindVersionString(view, translation, name, &s)) return "<missing>";
  return Narrow(ReadVersionString(view, s));
}

// The fixture's own version block (language 0x0804).
inline std::vector<uint8_t> StubBlock() { return VersionLeaves(StubFixture())[0x0804]; }

}  // namespace version_test
