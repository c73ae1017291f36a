// The searches of the whole code base over ANSI strings of code page 936: "\xB1\x5C" is one
// character whose trail byte is "\", "\x81\x48" one whose trail byte is "H". They run the
// same in both builds (Wine's own _mbsstr would take the trail bytes for characters).
#include "platform/base/dbcs_text.h"

#include <gtest/gtest.h>

namespace {

// Position of a result in text, -1 for null.
long At(const char* text, const char* found) { return found == nullptr ? -1 : found - text; }

TEST(DbcsText, SearchesStepOverDoubleByteCharacters) {
  struct Case {
    const char* text;
    const char* what;
    long at;
  } cases[] = {
      {"a\xB1\x5C\\b", "\\\\", -1},  // the trail byte and a "\" are no "\\"
      {"\\\\srv\\\xB1\x5C", "\\\\", 0},
      {"x\\\\y", "\\\\", 1},
      {"C:\\\xB1\x5CNETHOOD\\x", "\\NETHOOD\\", -1},
      {"C:\\\xB1\x5C\\NETHOOD\\x", "\\NETHOOD\\", 5},
      {"\x81\x48ost", "Host", -1},
      {"My \x81\x48 Host", "Host", 6},
      {"abc", "", 0},
      {"", "a", -1},
      {"\xB1", "\xB1", 0},  // a lead byte cut off by the terminator is a character
  };
  for (const Case& c : cases) EXPECT_EQ(At(c.text, dbcs::FindText(c.text, c.what)), c.at) << c.text;
  EXPECT_EQ(dbcs::FindText(nullptr, "a"), nullptr);
}

TEST(DbcsText, CharactersFirstAndLast) {
  struct Case {
    const char* text;
    char c;
    long first, last;
  } cases[] = {
      {"\xB1\x5C", '\\', -1, -1},
      {"a\\\xB1\x5C", '\\', 1, 1},
      {"\xB1\x5C\\x\\", '\\', 2, 4},
      {"\x81\x48H", 'H', 2, 2},
      // 0x2E is no trail byte of 936, yet it is stepped over with its lead byte.
      {"a.b\xB1\x2E", '.', 1, 1},
      {"", '\\', -1, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(At(c.text, dbcs::FindChar(c.text, c.c)), c.first) << c.text;
    EXPECT_EQ(At(c.text, dbcs::FindLastChar(c.text, c.c)), c.last) << c.text;
  }
  EXPECT_EQ(dbcs::CharLength("\xB1\x5C"), 2u);
  EXPECT_EQ(dbcs::CharLength("\xB1"), 1u);
  EXPECT_EQ(dbcs::CharLength("a\xB1"), 1u);
  const char* text = "\xB1\x5Cz";
  EXPECT_EQ(dbcs::NextChar(text), text + 2);
  EXPECT_EQ(dbcs::NextChar(text + 2), text + 3);
}

}  // namespace
