// The version fields the stamping reads, found in a block where the format puts them.
#include "stub/version_fields.h"

#include <gtest/gtest.h>

#include "platform/pe/version_block.h"
#include "platform/pe/version_block_builder_test.h"

namespace {

using namespace version_test;

Bytes SampleBlock() {
  return Build(Root(FixedPart(0x00010001, 0x00000001, 0x00010001, 0x00000001),
                    {VarFileInfo({Translation(0x0804, 0x04B0)}),
                     StringFileInfo({Table("080404B0", {Text("CompanyName", "Mirekast"),
                                                        Text("FileVersion", "1.1.0.1", 3)})})}));
}

TEST(VersionFields, ReadsTheValuesWhereTheFormatPutsThem) {
  const Bytes b = SampleBlock();
  pe::VersionBlock block(b.data(), b.size());
  VersionTranslation t;
  ASSERT_TRUE(FirstTranslation(block, &t));
  EXPECT_EQ(t.language, 0x0804);
  EXPECT_EQ(t.codePage, 0x04B0);
  size_t fixed = 0;
  ASSERT_TRUE(FixedPartOffset(block, &fixed));
  EXPECT_EQ(fixed % 4, 0u);
  EXPECT_EQ(block.Dword(fixed), 0xFEEF04BDu);
  EXPECT_EQ(block.Dword(fixed + 8), 0x00010001u);
  EXPECT_EQ(VersionStringPath(t, "FileVersion"), "\\StringFileInfo\\080404b0\\FileVersion");
  VersionString s;
  ASSERT_TRUE(FindVersionString(block, t, "FileVersion", &s));
  EXPECT_EQ(s.value % 4, 0u);
  EXPECT_EQ(s.units, 8u + 3u);  // text, zero and the three spare units the node holds
  EXPECT_EQ(ReadVersionString(block, s), u"1.1.0.1");
}

}  // namespace
