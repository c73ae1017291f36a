// One resource of an executable as our PE reader sees it, for the stub's tests.
#pragma once

#include <string>

#include "platform/pe/pe_image.h"
#include "platform/pe/resource_tree.h"
#include "platform/win32.h"
#include "tests/support/test_support.h"

namespace stub_test {

// The bytes of (type, identifier, language) in an executable: "<none>" when absent,
// "<unreadable>" when the file is not an image our reader accepts.
inline std::string Entry(const std::string& path, const char* type, WORD identifier,
                         WORD language) {
  std::string file = testing_support::ReadFileBytes(path);
  const uint8_t* data = reinterpret_cast<const uint8_t*>(file.data());
  pe::Image image;
  pe::ResourceTree tree;
  std::string error;
  if (!pe::ParseImage(data, file.size(), image, error) ||
      !pe::ReadResourceTree(image, data, file.size(), nullptr, tree, error)) {
    return "<unreadable>";
  }
  const pe::ResourceLeaf* leaf =
      tree.Find(pe::ResourceId::AsciiName(type), pe::ResourceId::Number(identifier), language);
  if (leaf == nullptr) return "<none>";
  return std::string(leaf->data.data(), leaf->data.data() + leaf->data.size());
}

}  // namespace stub_test
