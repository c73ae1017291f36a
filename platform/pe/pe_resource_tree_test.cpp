#include "platform/pe/resource_tree.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/pe/pe_test_image.h"

namespace {

using pe::ResourceId;

std::string Text(const pe::ResourceLeaf* leaf) {
  return leaf ? std::string(leaf->data.data(), leaf->data.data() + leaf->data.size()) : "<none>";
}

bool Read(const std::vector<uint8_t>& file, pe::ResourceTree& tree, std::string& error) {
  pe::Image image;
  return pe::ParseImage(file.data(), file.size(), image, error) &&
         pe::ReadResourceTree(image, file.data(), file.size(), nullptr, tree, error);
}

TEST(ResourceTree, ReadsWhatWindresWrote) {
  std::vector<uint8_t> file = pe_test::Fixture("stub_zipres.exe");
  ASSERT_FALSE(file.empty());
  pe::ResourceTree tree;
  std::string error;
  ASSERT_TRUE(Read(file, tree, error)) << error;
  const ResourceId zipres = ResourceId::AsciiName("ZIPRES");
  EXPECT_EQ(Text(tree.Find(zipres, ResourceId::Number(109), 2052)),
            "archive of an earlier run (2052)\n");
  EXPECT_EQ(tree.Languages(zipres, ResourceId::Number(109)), (std::vector<uint16_t>{1033, 2052}));
  EXPECT_EQ(Text(tree.Find(ResourceId::Number(10), ResourceId::AsciiName("NOTES"), 2052)),
            std::string("installer notes\0", 16));
  EXPECT_NE(tree.Find(ResourceId::Number(16), ResourceId::Number(1), 2052), nullptr);
  EXPECT_EQ(tree.Languages(ResourceId::Number(16), ResourceId::Number(1)),
            std::vector<uint16_t>{2052});
  // Directory order: named types first, then ids ascending.
  std::vector<std::string> order;
  for (const auto& t : tree.types) order.push_back(t.first.ToString());
  EXPECT_EQ(order, (std::vector<std::string>{"BLOB", "ZIPRES", "10", "16"}));
  EXPECT_EQ(tree.LeafCount(), 5u);
}

TEST(ResourceTree, AnImageWithoutResourcesHasAnEmptyTree) {
  std::vector<uint8_t> file = pe_test::Fixture("stub_nores.exe");
  ASSERT_FALSE(file.empty());
  pe::ResourceTree tree;
  std::string error;
  ASSERT_TRUE(Read(file, tree, error)) << error;
  EXPECT_TRUE(tree.empty());
}

TEST(ResourceTree, SetReplacesAndRemovePrunes) {
  pe::ResourceTree tree = pe_test::SampleTree();
  const ResourceId zipres = ResourceId::AsciiName("zipres");  // names match case-insensitively
  tree.Set(zipres, ResourceId::Number(109), 2052, pe_test::Leaf("new"));
  EXPECT_EQ(Text(tree.Find(ResourceId::AsciiName("ZIPRES"), ResourceId::Number(109), 2052)), "new");
  EXPECT_EQ(Text(tree.Find(zipres, ResourceId::Number(109), 1033)), "english");
  EXPECT_EQ(tree.LeafCount(), 4u);
  EXPECT_TRUE(tree.Remove(zipres, ResourceId::Number(109), 2052));
  EXPECT_TRUE(tree.Remove(zipres, ResourceId::Number(109), 1033));
  EXPECT_FALSE(tree.Remove(zipres, ResourceId::Number(109), 1033));
  EXPECT_EQ(tree.types.count(zipres), 0u);
  EXPECT_EQ(tree.LeafCount(), 2u);
}

// Offsets inside the sample image's resource section, found by walking it.
struct SampleLayout {
  std::vector<uint8_t> file;
  size_t base = 0;  // file offset of the resource directory
  uint32_t U32(size_t at) const {
    uint32_t v = 0;
    pe::ByteReader(file.data(), file.size()).U32(base + at, v);
    return v;
  }
  uint32_t Target(size_t table, int entry) const {
    return U32(table + 16 + 8 * entry + 4) & 0x7FFFFFFF;
  }
};

SampleLayout MakeSample() {
  SampleLayout s;
  s.file = pe_test::BuildImage(pe_test::SampleSpec());
  pe::Image image;
  std::string error;
  pe::ParseImage(s.file.data(), s.file.size(), image, error);
  s.base = image.sections[2].rawPointer;
  return s;
}

TEST(ResourceTree, RefusesMalformedDirectories) {
  const SampleLayout good = MakeSample();
  {
    pe::ResourceTree tree;
    std::string error;
    ASSERT_TRUE(Read(good.file, tree, error)) << error;
    ASSERT_EQ(tree.LeafCount(), 4u);
  }
  // Root entries: ZIPRES, 10, 16. Under each: one name table, one language table per name.
  const size_t zipresTable = good.Target(0, 0);
  const size_t nameTable = good.Target(zipresTable, 0);
  const size_t dataEntry = good.Target(nameTable, 0);
  auto put = [&](std::vector<uint8_t>& f, size_t at, uint32_t v) {
    pe::PutU32(&f[good.base + at], v);
  };
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> damage;
  } cases[] = {
      {"a type entry loops back to the root",
       [&](std::vector<uint8_t>& f) { put(f, 20, 0x80000000u); }},
      {"a name entry loops back to its type",
       [&](std::vector<uint8_t>& f) {
         put(f, zipresTable + 20, 0x80000000u | uint32_t(zipresTable));
       }},
      {"entries past the section",
       [&](std::vector<uint8_t>& f) { pe::PutU16(&f[good.base + 14], 0xFFFF); }},
      {"table past the section",
       [&](std::vector<uint8_t>& f) { put(f, 20, 0x80000000u | 0x7FFFFFF0u); }},
      {"name past the section",
       [&](std::vector<uint8_t>& f) { put(f, 16, 0x80000000u | 0x7FFFFFF0u); }},
      {"name longer than the section",
       [&](std::vector<uint8_t>& f) {
         pe::PutU16(&f[good.base + (good.U32(16) & 0x7FFFFFFF)], 0xFFFF);
       }},
      {"data outside the image", [&](std::vector<uint8_t>& f) { put(f, dataEntry, 0xFFFFFF00u); }},
      {"data longer than its section",
       [&](std::vector<uint8_t>& f) { put(f, dataEntry + 4, 0x100000u); }},
      {"leaf at the type level", [&](std::vector<uint8_t>& f) { put(f, 20, uint32_t(dataEntry)); }},
      {"directory at the language level",
       [&](std::vector<uint8_t>& f) {
         put(f, nameTable + 20, 0x80000000u | uint32_t(zipresTable));
       }},
      {"duplicate type ids", [&](std::vector<uint8_t>& f) { put(f, 24, 16); }},
      {"id with high bits", [&](std::vector<uint8_t>& f) { put(f, 24, 0x10010); }},
      {"named language", [&](std::vector<uint8_t>& f) { put(f, nameTable + 16, good.U32(16)); }},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> f = good.file;
    c.damage(f);
    pe::ResourceTree tree;
    std::string error;
    EXPECT_FALSE(Read(f, tree, error)) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
    EXPECT_TRUE(tree.empty()) << c.what;
  }
}

}  // namespace
