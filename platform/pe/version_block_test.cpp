#include "platform/pe/version_block.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/pe/version_block_builder_test.h"

namespace {

using namespace version_test;

// A node's key; version block keys in these tests are ASCII.
std::string KeyOf(const pe::VersionBlock& block, const pe::VersionNode& node) {
  std::string key;
  for (size_t i = 0; i < node.keyUnits; ++i) key += static_cast<char>(block.Word(node.key + 2 * i));
  return key;
}

Bytes SampleBlock() {
  return Build(Root(FixedPart(0x00010001, 0x00000001, 0x00010001, 0x00000001),
                    {VarFileInfo({Translation(0x0804, 0x04B0)}),
                     StringFileInfo({Table("080404B0", {Text("CompanyName", "Mirekast"),
                                                        Text("FileVersion", "1.1.0.1", 3)})})}));
}

TEST(VersionBlock, FindsNodesByPathWithoutRegardToCase) {
  const Bytes b = SampleBlock();
  pe::VersionBlock block(b.data(), b.size());
  ASSERT_TRUE(block.valid());
  EXPECT_EQ(block.length(), b.size());
  pe::VersionNode node;
  const char* found[] = {"\\",
                         "",
                         "\\VarFileInfo\\Translation",
                         "\\varfileinfo\\TRANSLATION",
                         "VarFileInfo\\Translation",
                         "\\\\StringFileInfo\\\\080404b0\\FileVersion\\",
                         "\\StringFileInfo\\080404B0\\companyname"};
  for (const char* path : found) EXPECT_TRUE(block.Find(path, &node)) << path;
  const char* missing[] = {"\\VarFileInfo\\Translatio",
                           "\\VarFileInfo\\Translations",
                           "\\StringFileInfo\\080404b1\\FileVersion",
                           "\\FileVersion",
                           "\\StringFileInfo\\080404b0\\FileVersion\\x",
                           "\\VarFileInfo\\Tr\xc3\xa4nslation"};
  for (const char* path : missing) EXPECT_FALSE(block.Find(path, &node)) << path;
}

TEST(VersionBlock, RefusesWhatIsNotAThirtyTwoBitBlock) {
  Bytes b = SampleBlock();
  pe::VersionNode node;
  EXPECT_FALSE(pe::VersionBlock(nullptr, 0).valid());
  EXPECT_FALSE(pe::VersionBlock(b.data(), b.size() - 1).valid());  // root longer than the bytes
  EXPECT_FALSE(pe::VersionBlock(b.data(), 5).valid());
  Bytes key = b;
  key[6] = 'W';  // root key other than VS_VERSION_INFO
  EXPECT_FALSE(pe::VersionBlock(key.data(), key.size()).valid());
  Bytes zero = b;
  zero[0] = zero[1] = 0;
  EXPECT_FALSE(pe::VersionBlock(zero.data(), zero.size()).valid());
  EXPECT_FALSE(pe::VersionBlock(b.data(), b.size()).Find(nullptr, &node));
}

// A child whose length runs past its parent, or that is shorter than a header, ends the
// walk there: nothing after it is found and nothing outside the parent is read.
TEST(VersionBlock, ChildThatOverrunsItsParentEndsTheWalk) {
  Bytes b = SampleBlock();
  pe::VersionBlock good(b.data(), b.size());
  pe::VersionNode var;
  ASSERT_TRUE(good.Find("\\VarFileInfo", &var));
  for (uint16_t length : {0, 5, 0xFFFF}) {
    Bytes bad = b;
    PutWord(&bad, var.start, length);
    pe::VersionBlock block(bad.data(), bad.size());
    pe::VersionNode node;
    EXPECT_FALSE(block.Find("\\VarFileInfo\\Translation", &node)) << length;
    EXPECT_FALSE(block.Find("\\StringFileInfo\\080404b0\\FileVersion", &node)) << length;
  }
}

TEST(VersionBlock, KeyWithoutItsZeroIsNotANode) {
  // A translation node whose length stops inside its key.
  Bytes b = SampleBlock();
  pe::VersionBlock good(b.data(), b.size());
  pe::VersionNode translation;
  ASSERT_TRUE(good.Find("\\VarFileInfo\\Translation", &translation));
  PutWord(&b, translation.start, 6 + 2 * 5);
  pe::VersionBlock block(b.data(), b.size());
  pe::VersionNode node;
  EXPECT_FALSE(block.Find("\\VarFileInfo\\Translation", &node));
}

// The version query's entry: UTF-16 paths, which may name keys outside ASCII. Only ASCII
// letters compare without regard to case; the ASCII entry matches no such key at all.
TEST(VersionBlock, WidePathsFindKeysOutsideAscii) {
  const Bytes b = Build(Root(FixedPart(0, 0, 0, 0),
                             {StringFileInfo({Table("080404b0", {Text("Tr\xe4ger", "Mirekast"),
                                                                 Text("FileVersion", "1.1")})})}));
  pe::VersionBlock block(b.data(), b.size());
  ASSERT_TRUE(block.valid());
  struct Case {
    std::u16string path;
    bool found;
  };
  const Case cases[] = {
      {u"\\StringFileInfo\\080404b0\\Tr\u00e4ger", true},
      {u"\\STRINGFILEINFO\\080404B0\\tR\u00e4GER", true},
      {u"\\StringFileInfo\\080404b0\\Tr\u00c4ger", false},  // not an ASCII letter
      {u"\\StringFileInfo\\080404b0\\Tr\u01e4ger", false},  // another unit, same low byte
      {u"\\StringFileInfo\\080404b0\\fileversion", true},
      {u"\\\\StringFileInfo\\\\080404b0\\", true},
      {u"", true},
      {u"\\StringFileInfo\\080404b0\\FileVersion\\x", false},
  };
  pe::VersionNode node;
  for (const Case& c : cases) {
    EXPECT_EQ(block.Find(c.path, &node), c.found) << std::string(c.path.begin(), c.path.end());
  }
  ASSERT_TRUE(block.Find(u"\\StringFileInfo\\080404b0\\Tr\u00e4ger", &node));
  EXPECT_EQ(KeyOf(block, node), "Tr\xe4ger");
  EXPECT_FALSE(block.Find("\\StringFileInfo\\080404b0\\Tr\xe4ger", &node));
}

// The root's key decides whether the block is one the stamping takes (spelled as the
// format spells it); the version query reads any block whose root fits and decides itself.
TEST(VersionBlock, RootKeyInAnotherCaseHasARootButIsNotValid) {
  Bytes b = SampleBlock();
  for (size_t i = 0; i < 15; ++i) {
    if (b[6 + 2 * i] >= 'A' && b[6 + 2 * i] <= 'Z') b[6 + 2 * i] += 'a' - 'A';
  }
  pe::VersionBlock block(b.data(), b.size());
  EXPECT_TRUE(block.hasRoot());
  EXPECT_FALSE(block.valid());
  EXPECT_EQ(block.length(), 0u);
  EXPECT_TRUE(block.KeyIs(block.root(), u"VS_VERSION_INFO", 15));
  EXPECT_FALSE(block.KeyIs(block.root(), u"VS_VERSION_INF", 14));
  pe::VersionNode node;
  EXPECT_FALSE(block.Find("\\VarFileInfo\\Translation", &node));
  EXPECT_TRUE(block.Find(u"\\VarFileInfo\\Translation", &node));
  EXPECT_FALSE(pe::VersionBlock(b.data(), 5).hasRoot());
}

// A recorded value length that runs past its node: the value ends where the node ends,
// in bytes for a binary value and in whole units for a text.
TEST(VersionBlock, ValuesEndWithTheirNode) {
  Node company = Text("CompanyName", "Mirekast");
  company.valueLength = 40;
  Node odd = Text("Comments", "");
  odd.value = {'x', 0, 'y'};  // a text cut inside a unit
  odd.valueLength = 2;
  Node translation;
  translation.key = "Translation";
  AppendDword(&translation.value, Translation(0x0804, 0x04B0));
  translation.valueLength = 12;
  const Bytes b =
      Build(Root(FixedPart(0, 0, 0, 0), {StringFileInfo({Table("080404b0", {company, odd})}),
                                         Parent("VarFileInfo", {translation})}));
  pe::VersionBlock block(b.data(), b.size());
  struct Case {
    const char* path;
    size_t valueBytes;
  };
  const Case cases[] = {
      {"\\StringFileInfo\\080404b0\\CompanyName", 18},
      {"\\StringFileInfo\\080404b0\\Comments", 3},
      {"\\VarFileInfo\\Translation", 4},
  };
  for (const Case& c : cases) {
    pe::VersionNode node;
    ASSERT_TRUE(block.Find(c.path, &node)) << c.path;
    EXPECT_EQ(node.valueBytes, c.valueBytes) << c.path;
    EXPECT_EQ(node.value + node.valueBytes, node.end) << c.path;
  }
}

}  // namespace
