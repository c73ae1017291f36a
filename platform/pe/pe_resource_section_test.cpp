#include "platform/pe/resource_section_writer.h"

#include <gtest/gtest.h>

#include "platform/pe/pe_test_image.h"

namespace {

using pe::ResourceId;

std::vector<uint8_t> Joined(const pe::ResourceSection& section) {
  std::vector<uint8_t> bytes = section.tables;
  bytes.resize(section.size, 0);
  for (const auto& leaf : section.leaves) {
    std::copy(leaf.data.data(), leaf.data.data() + leaf.data.size(), bytes.begin() + leaf.offset);
  }
  return bytes;
}

uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
  uint32_t v = 0;
  pe::ByteReader(b.data(), b.size()).U32(at, v);
  return v;
}
uint16_t U16(const std::vector<uint8_t>& b, size_t at) {
  uint16_t v = 0;
  pe::ByteReader(b.data(), b.size()).U16(at, v);
  return v;
}

TEST(ResourceIdOrder, NamedFirstCaseInsensitiveThenIdsAscending) {
  // Each is ordered before the next.
  const ResourceId sorted[] = {
      ResourceId::AsciiName("A"),   ResourceId::AsciiName("ab"),
      ResourceId::AsciiName("AC"),  ResourceId::AsciiName("B"),
      ResourceId::AsciiName("ZIP"), ResourceId::AsciiName("ZIPRES"),
      ResourceId::AsciiName("Z_"),  ResourceId::Name(u"\u00e9T\u00c9"),
      ResourceId::Name(u"\u4e2d"),  ResourceId::Number(0),
      ResourceId::Number(1),        ResourceId::Number(109),
      ResourceId::Number(65535),
  };
  for (size_t i = 0; i + 1 < sizeof sorted / sizeof sorted[0]; ++i) {
    EXPECT_LT(pe::CompareResourceIds(sorted[i], sorted[i + 1]), 0) << i;
    EXPECT_GT(pe::CompareResourceIds(sorted[i + 1], sorted[i]), 0) << i;
  }
  EXPECT_EQ(ResourceId::AsciiName("ZipRes"), ResourceId::AsciiName("ZIPRES"));
  EXPECT_EQ(ResourceId::Name(u"\u00e9t"), ResourceId::Name(u"\u00c9T"));
}

TEST(ResourceSectionWriter, LaysTheTreeOutBreadthFirstWithDataAlignedTo8) {
  pe::ResourceTree tree = pe_test::SampleTree();
  tree.info.timeDateStamp = 0x12345678;
  pe::ResourceSection section;
  std::string error;
  const uint32_t rva = 0x5000;
  ASSERT_TRUE(pe::WriteResourceSection(tree, rva, section, error)) << error;
  const std::vector<uint8_t> b = Joined(section);

  // Root: one named type (ZIPRES), two ids (10, 16), its stamp kept.
  EXPECT_EQ(U32(b, 4), 0x12345678u);
  EXPECT_EQ(U16(b, 12), 1);
  EXPECT_EQ(U16(b, 14), 2);
  EXPECT_EQ(U32(b, 24), 10u);
  EXPECT_EQ(U32(b, 32), 16u);
  // Type tables follow the root directly, in entry order; name tables after all of them.
  const uint32_t firstType = U32(b, 20);
  EXPECT_EQ(firstType, 0x80000000u | 40u);
  EXPECT_EQ(U32(b, 28), 0x80000000u | (40u + 24u));  // ZIPRES has one name: 16 + 8 bytes
  // The type name: a length-prefixed UTF-16 string.
  uint32_t nameAt = U32(b, 16) & 0x7FFFFFFF;
  ASSERT_EQ(U16(b, nameAt), 6);
  std::u16string name;
  for (int i = 0; i < 6; ++i) name.push_back(U16(b, nameAt + 2 + 2 * i));
  EXPECT_EQ(name, u"ZIPRES");
  // Leaves: after every table, each at a multiple of 8, and RVAs that point at them.
  ASSERT_EQ(section.leaves.size(), 4u);
  for (const auto& leaf : section.leaves) {
    EXPECT_EQ(leaf.offset % 8, 0u);
    EXPECT_GE(leaf.offset, section.tables.size());
  }
  // Reading the section back gives the same tree.
  pe_test::ImageSpec spec = pe_test::SampleSpec();
  spec.resources = tree;
  std::vector<uint8_t> file = pe_test::BuildImage(spec);
  pe::Image image;
  pe::ResourceTree back;
  ASSERT_TRUE(pe::ParseImage(file.data(), file.size(), image, error)) << error;
  ASSERT_TRUE(pe::ReadResourceTree(image, file.data(), file.size(), nullptr, back, error)) << error;
  EXPECT_EQ(back.info.timeDateStamp, 0x12345678u);
  ASSERT_EQ(back.LeafCount(), tree.LeafCount());
  for (const auto& t : tree.types) {
    for (const auto& n : t.second.names) {
      for (const auto& l : n.second.languages) {
        const pe::ResourceLeaf* got = back.Find(t.first, n.first, l.first);
        ASSERT_NE(got, nullptr);
        EXPECT_EQ(got->data.ToVector(), l.second.data.ToVector());
      }
    }
  }
}

TEST(ResourceSectionWriter, AnEmptyTreeIsARootWithoutEntries) {
  pe::ResourceSection section;
  std::string error;
  ASSERT_TRUE(pe::WriteResourceSection(pe::ResourceTree(), 0x1000, section, error));
  EXPECT_EQ(section.size, 16u);
  EXPECT_TRUE(section.leaves.empty());
}

// The plan is made once, whatever the address: written at two addresses, the sections have the
// plan's size and leaf offsets, and their tables differ only in the data entries' addresses.
TEST(ResourceSectionWriter, OnePlanServesEveryAddress) {
  const pe::ResourceTree tree = pe_test::SampleTree();
  pe::ResourceSectionPlan plan;
  std::string error;
  ASSERT_TRUE(pe::PlanResourceSection(tree, plan, error)) << error;
  pe::ResourceSection low, high;
  ASSERT_TRUE(pe::WriteResourceSection(tree, plan, 0x1000, low, error)) << error;
  ASSERT_TRUE(pe::WriteResourceSection(tree, plan, 0x7000, high, error)) << error;
  ASSERT_EQ(low.leaves.size(), tree.LeafCount());
  for (const pe::ResourceSection* s : {&low, &high}) {
    EXPECT_EQ(s->size, plan.size);
    EXPECT_EQ(s->tables.size(), plan.tablesEnd);
    for (size_t i = 0; i < s->leaves.size(); ++i)
      EXPECT_EQ(s->leaves[i].offset, plan.leafOffsets[i]);
  }
  ASSERT_EQ(low.tables.size(), high.tables.size());
  for (size_t at = 0; at < low.tables.size(); at += 4) {
    const bool dataRva = at >= plan.dataEntries && at < plan.dataEntries + 16 * tree.LeafCount() &&
                         (at - plan.dataEntries) % 16 == 0;
    EXPECT_EQ(U32(high.tables, at) - U32(low.tables, at), dataRva ? 0x6000u : 0u) << at;
  }
}

TEST(ResourceSectionWriter, RefusesWhatTheFormatCannotHold) {
  pe::ResourceTree tree;
  tree.Set(ResourceId::Name(std::u16string(70000, u'A')), ResourceId::Number(1), 0,
           pe_test::Leaf("x"));
  pe::ResourceSection section;
  std::string error;
  EXPECT_FALSE(pe::WriteResourceSection(tree, 0x1000, section, error));
  EXPECT_FALSE(error.empty());
  // A leaf that would end past the 32-bit address space.
  pe::ResourceTree big;
  static const uint8_t byte = 0;
  pe::ResourceLeaf leaf;
  leaf.data = pe::ByteRange(&byte, 0x10000);  // never read: the layout fails first
  big.Set(ResourceId::Number(10), ResourceId::Number(1), 0, leaf);
  EXPECT_FALSE(pe::WriteResourceSection(big, 0xFFFF8000u, section, error));
}

// The checksum as it is usually described: fold after every word.
uint32_t ReferenceChecksum(const std::vector<uint8_t>& b, size_t field) {
  uint32_t sum = 0;
  for (size_t i = 0; i < b.size(); i += 2) {
    if (i == field || i == field + 2) continue;
    uint32_t word = b[i] | (i + 1 < b.size() ? b[i + 1] << 8 : 0);
    sum += word;
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  return static_cast<uint32_t>(sum + b.size());
}

TEST(ImageChecksum, MatchesTheWordByWordSumOnLargeInputs) {
  for (uint8_t fill : {0xFF, 0x5A}) {
    std::vector<uint8_t> bytes(3 << 20, fill);
    bytes[12345] = 1;
    bytes.push_back(0x80);  // odd length
    EXPECT_EQ(pe::ComputeImageChecksum(bytes.data(), bytes.size(), 0x100),
              ReferenceChecksum(bytes, 0x100));
  }
}

TEST(ImageChecksum, PiecesGiveTheSameSumAsTheWholeAndTheFieldIsSkipped) {
  std::vector<uint8_t> bytes(1001);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 37 + 11);
  const uint64_t field = 0xD8;
  const uint32_t whole = pe::ComputeImageChecksum(bytes.data(), bytes.size(), field);
  // Any value in the field gives the same sum.
  std::vector<uint8_t> other = bytes;
  pe::PutU32(&other[field], 0xDEADBEEF);
  EXPECT_EQ(pe::ComputeImageChecksum(other.data(), other.size(), field), whole);
  for (size_t split : {1, 2, 3, 0xD7, 0xD9, 0xDA, 0xDB, 0xDD, 500, 1000}) {
    pe::ImageChecksum sum(field);
    sum.Add(bytes.data(), split);
    sum.Add(bytes.data() + split, bytes.size() - split);
    EXPECT_EQ(sum.Finish(), whole) << split;
  }
  // By hand: words 0x0201 + 0x0403, odd tail 0x05, plus the length 5.
  const uint8_t small[] = {1, 2, 3, 4, 5};
  EXPECT_EQ(pe::ComputeImageChecksum(small, 5, 100), 0x0201u + 0x0403u + 0x05u + 5u);
  // Zero runs count in the length only.
  pe::ImageChecksum zeros(100);
  zeros.Add(small, 4);
  zeros.AddZeros(7);
  EXPECT_EQ(zeros.Finish(), 0x0201u + 0x0403u + 11u);
}

}  // namespace
