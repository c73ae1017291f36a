// The one "is this a link" rule, over the attributes the two builds report: ours and
// Windows give a link FILE_ATTRIBUTE_REPARSE_POINT (0x400); Wine 8 shows a Unix link to a
// folder as 0x410 and one to a file as 0x20, like the file itself.
#include "fsutil/link_attributes.h"

#include <gtest/gtest.h>

namespace {

TEST(LinkAttributes, OnlyAReparsePointIsALink) {
  struct Case {
    DWORD attributes;
    bool link;
    bool linkedFolder;
  };
  const Case cases[] = {
      {0x20, false, false},                     // a file (and Wine 8's file link)
      {0x10, false, false},                     // a folder
      {0x11, false, false},                     // a read-only folder
      {0x400, true, false},                     // a link to a file
      {0x420, true, false},                     // the same, with the archive bit
      {0x401, true, false},                     // a read-only link to a file
      {0x410, true, true},                      // a link to a folder, a junction
      {0x413, true, true},                      // the same, read-only and hidden
      {INVALID_FILE_ATTRIBUTES, false, false},  // nothing there, though every bit is set
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsLink(c.attributes), c.link) << std::hex << c.attributes;
    EXPECT_EQ(IsLinkedFolder(c.attributes), c.linkedFolder) << std::hex << c.attributes;
  }
}

}  // namespace
