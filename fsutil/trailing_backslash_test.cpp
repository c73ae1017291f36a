#include <gtest/gtest.h>

#include "fsutil/folder_tree.h"

namespace {

struct Case {
  const char* input;
  const char* added;
  const char* removed;
};

// "\xB1\x5C" is GBK for the character whose trail byte equals "\".
const Case kCases[] = {
    {"", "", ""},
    {"a", "a\\", "a"},
    {"a\\", "a\\", "a"},
    {"a\\\\", "a\\\\", "a\\"},
    {"C:\\dir", "C:\\dir\\", "C:\\dir"},
    {"a \t\r\n\v\f", "a\\", "a"},
    {"a\\  ", "a\\", "a"},
    {"   ", "", ""},
    {"\xB1\x5C", "\xB1\x5C\\", "\xB1\x5C"},
    {"x\\\xB1\x5C ", "x\\\xB1\x5C\\", "x\\\xB1\x5C"},
    {"\xB1\x5C\\", "\xB1\x5C\\", "\xB1\x5C"},
};

TEST(TrailingBackslash, AddAndRemoveFollowTheFinalCharacter) {
  for (const Case& c : kCases) {
    std::string added = c.input, removed = c.input;
    AddTrailingBackslash(added);
    RemoveTrailingBackslash(removed);
    EXPECT_EQ(added, c.added) << "add to \"" << c.input << "\"";
    EXPECT_EQ(removed, c.removed) << "remove from \"" << c.input << "\"";
  }
}

}  // namespace
