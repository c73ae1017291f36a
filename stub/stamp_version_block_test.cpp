#include "stub/stamp_version_block.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/pe/version_block.h"
#include "stub/stamp_text_cases_test.h"
#include "platform/pe/version_block_builder_test.h"
#include "stub/version_fields.h"
#include "stub/version_files_test.h"

namespace {

using namespace version_test;

const VersionTranslation kChinese = {0x0804, 0x04B0};

struct Shape {
  std::string fileVersion = "1.1.0.1";
  std::string productVersion = "1.1.0.1";
  std::string tableKey = "080404b0";
  bool fixedPart = true;
  bool varFirst = false;
  bool translation = true;
  bool productString = true;
};

// A block like the ones resource compilers write, with company and description strings
// around the two version strings and a second, English table.
Bytes MakeBlock(const Shape& s) {
  std::vector<Node> strings = {Text("CompanyName", "Mirekast"), Text("FileVersion", s.fileVersion),
                               Text("FileDescription", "Setup")};
  if (s.productString) strings.push_back(Text("ProductVersion", s.productVersion));
  strings.push_back(Text("ProductName", "Tarvolin"));
  Node english =
      Table("040904b0", {Text("FileVersion", "9.9.9.9"), Text("ProductVersion", "9.9.9.9")});
  Node sfi = StringFileInfo({Table(s.tableKey, strings), english});
  Node vfi = VarFileInfo({Translation(0x0804, 0x04B0), Translation(0x0409, 0x04B0)});
  std::vector<Node> children;
  if (s.varFirst) {
    if (s.translation) children.push_back(vfi);
    children.push_back(sfi);
  } else {
    children.push_back(sfi);
    if (s.translation) children.push_back(vfi);
  }
  return Build(Root(
      s.fixedPart ? FixedPart(0x00010001, 0x00000001, 0x00010001, 0x00000001) : Bytes(), children));
}

void ExpectNumbers(const Bytes& block, uint32_t ms, uint32_t ls) {
  pe::VersionBlock view(block.data(), block.size());
  size_t fixed = 0;
  ASSERT_TRUE(FixedPartOffset(view, &fixed));
  EXPECT_EQ(view.Dword(fixed + 8), ms);
  EXPECT_EQ(view.Dword(fixed + 12), ls);
  EXPECT_EQ(view.Dword(fixed + 16), ms);
  EXPECT_EQ(view.Dword(fixed + 20), ls);
}

class StampTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(StampTextTest, StampsOrLeavesTheBlockAlone) {
  const TextCase& c = GetParam();
  Shape shape;
  shape.fileVersion = c.fileVersion;
  shape.productVersion = c.productVersion;
  const Bytes before = MakeBlock(shape);
  Bytes block = before;
  uint16_t language = 0;
  ASSERT_EQ(StampVersionBlock(block.data(), block.size(), c.text, &language), c.stamped);
  if (!c.stamped) {
    EXPECT_EQ(block, before);  // not one byte, fixed part included
    return;
  }
  EXPECT_EQ(language, 0x0804);
  EXPECT_EQ(block.size(), before.size());
  ExpectNumbers(block, c.ms, c.ls);
  EXPECT_EQ(StringOf(block, kChinese, "FileVersion"), c.text);
  EXPECT_EQ(StringOf(block, kChinese, "ProductVersion"), c.text);
  // Everything else keeps its text: the table's other strings and the other translation.
  EXPECT_EQ(StringOf(block, kChinese, "CompanyName"), "Mirekast");
  EXPECT_EQ(StringOf(block, kChinese, "FileDescription"), "Setup");
  EXPECT_EQ(StringOf(block, kChinese, "ProductName"), "Tarvolin");
  const VersionTranslation english = {0x0409, 0x04B0};
  EXPECT_EQ(StringOf(block, english, "FileVersion"), "9.9.9.9");
  EXPECT_EQ(StringOf(block, english, "ProductVersion"), "9.9.9.9");
}

INSTANTIATE_TEST_SUITE_P(Texts, StampTextTest, ::testing::ValuesIn(kTextCases),
                         [](const ::testing::TestParamInfo<TextCase>& i) { return i.param.name; });

// Only the value's units change: the text and its zero; the old units behind them, the
// recorded lengths and every other byte stay.
TEST(StampVersionBlock, ShorterTextKeepsTheRestOfTheSpaceAndTheRecordedLength) {
  Shape shape;
  shape.fileVersion = shape.productVersion = "10.20.30.40";
  const Bytes before = MakeBlock(shape);
  Bytes block = before;
  uint16_t language = 0;
  ASSERT_TRUE(StampVersionBlock(block.data(), block.size(), "1.2.3.4", &language));
  pe::VersionBlock view(block.data(), block.size());
  pe::VersionNode file, product;
  size_t fixed = 0;
  ASSERT_TRUE(view.Find("\\StringFileInfo\\080404b0\\FileVersion", &file));
  ASSERT_TRUE(view.Find("\\StringFileInfo\\080404b0\\ProductVersion", &product));
  ASSERT_TRUE(FixedPartOffset(view, &fixed));
  EXPECT_EQ(file.valueLength, 12);
  EXPECT_EQ(product.valueLength, 12);
  auto inside = [](size_t at, size_t from, size_t bytes) {
    return at >= from && at < from + bytes;
  };
  for (size_t i = 0; i < block.size(); ++i) {
    if (inside(i, fixed + 8, 16) || inside(i, file.value, 16) || inside(i, product.value, 16))
      continue;
    EXPECT_EQ(block[i], before[i]) << "byte " << i;
  }
  EXPECT_EQ(StringOf(block, kChinese, "FileVersion"), "1.2.3.4");
  // ".40" of the old text is still behind the new zero
  EXPECT_EQ(block[file.value + 2 * 8], '.');
  EXPECT_EQ(block[file.value + 2 * 10], '0');
}

TEST(StampVersionBlock, SecondRunMayUseTheSpaceTheFirstLeft) {
  Shape shape;
  shape.fileVersion = shape.productVersion = "10.20.30.40";
  Bytes block = MakeBlock(shape);
  uint16_t language = 0;
  ASSERT_TRUE(StampVersionBlock(block.data(), block.size(), "1.2.3.4", &language));
  ASSERT_TRUE(StampVersionBlock(block.data(), block.size(), "10.2.30.4", &language));
  EXPECT_EQ(StringOf(block, kChinese, "FileVersion"), "10.2.30.4");
  EXPECT_EQ(StringOf(block, kChinese, "ProductVersion"), "10.2.30.4");
  ExpectNumbers(block, 0x000A0002, 0x001E0004);
  EXPECT_FALSE(StampVersionBlock(block.data(), block.size(), "10.20.30.400", &language));
}

struct ShapeCase {
  const char* name;
  Shape shape;
  bool stamped;
};

Shape With(void (*change)(Shape*)) {
  Shape s;
  change(&s);
  return s;
}

const ShapeCase kShapeCases[] = {
    {"Regular", Shape(), true},
    {"UpperCaseTableKey", With([](Shape* s) { s->tableKey = "080404B0"; }), true},
    {"VarFileInfoFirst", With([](Shape* s) { s->varFirst = true; }), true},
    {"NoFixedPart", With([](Shape* s) { s->fixedPart = false; }), true},
    {"NoTranslation", With([](Shape* s) { s->translation = false; }), false},
    {"NoProductVersion", With([](Shape* s) { s->productString = false; }), false},
    {"NoTableForTheTranslation", With([](Shape* s) { s->tableKey = "080403a8"; }), false},
};

class StampShapeTest : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(StampShapeTest, FindsWhatTheFormatAllows) {
  const ShapeCase& c = GetParam();
  const Bytes before = MakeBlock(c.shape);
  Bytes block = before;
  uint16_t language = 0;
  ASSERT_EQ(StampVersionBlock(block.data(), block.size(), "2.3.0.1", &language), c.stamped);
  if (!c.stamped) {
    EXPECT_EQ(block, before);
    return;
  }
  EXPECT_EQ(StringOf(block, kChinese, "FileVersion"), "2.3.0.1");
  EXPECT_EQ(StringOf(block, kChinese, "ProductVersion"), "2.3.0.1");
  if (c.shape.fixedPart) ExpectNumbers(block, 0x00020003, 0x00000001);
}

INSTANTIATE_TEST_SUITE_P(Shapes, StampShapeTest, ::testing::ValuesIn(kShapeCases),
                         [](const ::testing::TestParamInfo<ShapeCase>& i) { return i.param.name; });

// The room is the node's, not what wValueLength claims: a length recorded too short or too
// long (or as bytes) neither shrinks nor stretches it.
TEST(StampVersionBlock, FitIsMeasuredByTheNodeNotTheRecordedLength) {
  for (int recorded : {0, 3, 8, 16, 200}) {
    Node file = Text("FileVersion", "1.1.0.1");
    Node product = Text("ProductVersion", "1.1.0.1");
    file.valueLength = product.valueLength = recorded;
    const Bytes before =
        Build(Root(FixedPart(0, 0, 0, 0), {StringFileInfo({Table("080404b0", {file, product})}),
                                           VarFileInfo({Translation(0x0804, 0x04B0)})}));
    Bytes block = before;
    uint16_t language = 0;
    EXPECT_FALSE(StampVersionBlock(block.data(), block.size(), "2.3.0.15", &language)) << recorded;
    EXPECT_EQ(block, before);
    ASSERT_TRUE(StampVersionBlock(block.data(), block.size(), "2.3.0.1", &language)) << recorded;
    EXPECT_EQ(StringOf(block, kChinese, "FileVersion"), "2.3.0.1");
  }
}

TEST(StampVersionBlock, UsesTheFirstTranslationAndReportsItsLanguage) {
  // Language-neutral first, then Chinese: the neutral table is stamped.
  const Bytes before = Build(Root(
      FixedPart(0, 0, 0, 0),
      {VarFileInfo({Translation(0x0000, 0x04B0), Translation(0x0804, 0x04B0)}),
       StringFileInfo(
           {Table("080404b0", {Text("FileVersion", "1.1.0.1"), Text("ProductVersion", "1.1.0.1")}),
            Table("000004b0",
                  {Text("FileVersion", "1.1.0.1"), Text("ProductVersion", "1.1.0.1")})})}));
  Bytes block = before;
  uint16_t language = 0xFFFF;
  ASSERT_TRUE(StampVersionBlock(block.data(), block.size(), "2.3.0.1", &language));
  EXPECT_EQ(language, 0);
  const VersionTranslation neutral = {0x0000, 0x04B0};
  EXPECT_EQ(StringOf(block, neutral, "FileVersion"), "2.3.0.1");
  EXPECT_EQ(StringOf(block, kChinese, "FileVersion"), "1.1.0.1");
}

// Hostile blocks: cut short or with any byte changed, the stamping answers without reading
// or writing outside the buffer (the sanitizer build checks the "outside").
TEST(StampVersionBlock, DamagedBlocksNeverReachOutside) {
  const Bytes good = MakeBlock(Shape());
  for (size_t size = 0; size < good.size(); ++size) {
    Bytes cut(good.begin(), good.begin() + static_cast<long>(size));
    uint16_t language = 0;
    EXPECT_FALSE(StampVersionBlock(cut.data(), cut.size(), "2.3.0.1", &language)) << size;
  }
  for (size_t at = 0; at < good.size(); ++at) {
    for (uint8_t v : {0x00, 0x01, 0x7F, 0xFF}) {
      Bytes bad = good;
      bad[at] = v;
      uint16_t language = 0;
      (void)StampVersionBlock(bad.data(), bad.size(), "2.3.0.1", &language);
    }
  }
  uint16_t language = 0;
  EXPECT_FALSE(StampVersionBlock(nullptr, 0, "2.3.0.1", &language));
  Bytes block = good;
  EXPECT_FALSE(StampVersionBlock(block.data(), block.size(), nullptr, &language));
}

}  // namespace

// One version resource among several: every string table of the block takes the version,
// all or nothing.
struct EveryTableCase {
  const char* name;
  std::vector<Node> tables;  // under StringFileInfo
  bool fixedPart;
  const char* text;
  bool stamped;
};

Node Versions(const char* key, const std::string& version, size_t spare = 0) {
  return Table(key, {Text("CompanyName", "Mirekast"), Text("FileVersion", version, spare),
                     Text("ProductVersion", version, spare)});
}

const EveryTableCase kEveryTableCases[] = {
    {"TwoTables",
     {Versions("040904b0", "1.1.0.1"), Versions("040904e4", "1.1.0.1")},
     true,
     "2.3.0.1",
     true},
    {"NoFixedPart", {Versions("000004b0", "1.1.0.1")}, false, "2.3.0.1", true},
    {"SpareRoomCounts", {Versions("040904b0", "1.1.0.1", 1)}, true, "2.3.0.15", true},
    {"OneTableTooShort",
     {Versions("040904b0", "1.1.0.100"), Versions("040904e4", "1.1.0.1")},
     true,
     "2.3.0.15",
     false},
    {"TableWithoutProductVersion",
     {Versions("040904b0", "1.1.0.1"), Table("040904e4", {Text("FileVersion", "1.1.0.1")})},
     true,
     "2.3.0.1",
     false},
    {"TableWithoutFileVersion",
     {Table("040904b0", {Text("ProductVersion", "1.1.0.1")}), Versions("040904e4", "1.1.0.1")},
     true,
     "2.3.0.1",
     false},
    {"NoTable", {}, true, "2.3.0.1", false},
    {"NotAscii", {Versions("040904b0", "1.1.0.1")}, true, "2.\xb0.0", false},
};

class StampEveryTableTest : public ::testing::TestWithParam<EveryTableCase> {};

TEST_P(StampEveryTableTest, StampsEveryTableOrNothing) {
  const EveryTableCase& c = GetParam();
  // No translation at all: the tables are found as they lie, not through it.
  std::vector<Node> children = {StringFileInfo(c.tables)};
  const Bytes original =
      Build(Root(c.fixedPart ? FixedPart(0x00010001, 1, 0x00010001, 1) : Bytes(), children));
  Bytes block = original;
  ASSERT_EQ(StampEveryStringTable(block.data(), block.size(), c.text), c.stamped);
  ASSERT_EQ(block.size(), original.size());
  if (!c.stamped) {
    EXPECT_EQ(block, original);
    return;
  }
  pe::VersionBlock view(block.data(), block.size());
  // The texts that stamp: 2.3.0.1 and 2.3.0.15.
  const uint32_t ls = std::string(c.text) == "2.3.0.15" ? 15 : 1;
  size_t fixed = 0;
  if (c.fixedPart) {
    ExpectNumbers(block, 0x00020003, ls);
  } else {
    EXPECT_FALSE(FixedPartOffset(view, &fixed));
  }
  const std::vector<pe::VersionNode> tables = StringTables(view);
  ASSERT_EQ(tables.size(), c.tables.size());
  for (const pe::VersionNode& table : tables) {
    for (const char* name : {"FileVersion", "ProductVersion", "CompanyName"}) {
      VersionString s;
      ASSERT_TRUE(FindTableString(view, table, name, &s)) << name;
      EXPECT_EQ(Narrow(ReadVersionString(view, s)),
                std::string(name) == "CompanyName" ? "Mirekast" : c.text)
          << name;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Tables, StampEveryTableTest, ::testing::ValuesIn(kEveryTableCases),
                         [](const ::testing::TestParamInfo<EveryTableCase>& i) {
                           return i.param.name;
                         });

TEST(StampEveryStringTable, DamagedBlocksAreRefused) {
  Bytes block =
      Build(Root(FixedPart(0, 0, 0, 0), {StringFileInfo({Versions("040904b0", "1.1.0.1")})}));
  const Bytes original = block;
  EXPECT_FALSE(StampEveryStringTable(nullptr, 0, "1"));
  EXPECT_FALSE(StampEveryStringTable(block.data(), block.size(), nullptr));
  // Cut short: the root's recorded length reaches past the bytes there are.
  EXPECT_FALSE(StampEveryStringTable(block.data(), block.size() - 2, "2.3.0.1"));
  EXPECT_EQ(block, original);
}
