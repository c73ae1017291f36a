#include "stub/version_numbers.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

struct NumbersCase {
  const char* text;
  uint16_t a, b, c, d;
};

// The old rules first, then what they never defined: numbers that do not fit an int.
const NumbersCase kCases[] = {
    {"2.3.0.15", 2, 3, 0, 15},
    {"5.1", 5, 1, 0, 0},
    {"", 0, 0, 0, 0},
    {"abc", 0, 0, 0, 0},
    {"x1.2", 0, 0, 0, 0},
    {".1.2", 0, 0, 0, 0},
    {"-", 0, 0, 0, 0},
    {"1.2.3.4.5", 1, 2, 3, 4},
    {"2.3.0.15-rc", 2, 3, 0, 15},
    {"1.a.3", 1, 0, 0, 0},
    {"1..2", 1, 0, 0, 0},
    {"1 .2", 1, 0, 0, 0},
    {"1.-", 1, 0, 0, 0},
    {" 1. 2.\t3.\n4", 1, 2, 3, 4},
    {"+7.+8", 7, 8, 0, 0},
    {"007.010", 7, 10, 0, 0},
    {"0x10", 0, 0, 0, 0},
    {"65535.65536.65537", 65535, 0, 1, 0},
    {"-1", 65535, 0, 0, 0},
    {"-65536.-32769", 0, 32767, 0, 0},
    {"4294967297", 1, 0, 0, 0},
    {"4294967298.4294967295.1.2", 2, 65535, 1, 2},
    {"-4294967297", 65535, 0, 0, 0},
    {"12345678901234567890.1", 2770, 1, 0, 0},
    {"99999999999999999999999.2.3.4", 65535, 2, 3, 4},
};

TEST(VersionNumbers, ReadsEveryCaseOfTheTable) {
  for (const NumbersCase& c : kCases) {
    const VersionNumbers n = ReadVersionNumbers(c.text);
    EXPECT_EQ(n.part[0], c.a) << '"' << c.text << '"';
    EXPECT_EQ(n.part[1], c.b) << '"' << c.text << '"';
    EXPECT_EQ(n.part[2], c.c) << '"' << c.text << '"';
    EXPECT_EQ(n.part[3], c.d) << '"' << c.text << '"';
  }
}

TEST(VersionNumbers, HalvesPutTheFirstNumberOfEachPairHigh) {
  const VersionNumbers n = ReadVersionNumbers("2.3.0.15");
  EXPECT_EQ(n.high(), 0x00020003u);
  EXPECT_EQ(n.low(), 0x0000000Fu);
  EXPECT_EQ(ReadVersionNumbers(nullptr).high(), 0u);
}

// Wherever every number fits an int, the C library's own reading is defined and is the
// rule: the two must agree, in both builds.
TEST(VersionNumbers, AgreesWithTheCLibraryWhereItsReadingIsDefined) {
  const char* const pieces[] = {"0",   "1",           "-1",   "+2", "65535", "65536", "-32768",
                                "7x",  " 3",          "",     "a",  ".",     "-",     "2147483647",
                                "\t9", "-2147483647", "10-rc"};
  const char* const joints[] = {".", ". ", " .", "..", "x."};
  for (const char* first : pieces) {
    for (const char* second : pieces) {
      for (const char* joint : joints) {
        const std::string text = std::string(first) + joint + second + ".4." + second;
        int read[4] = {0, 0, 0, 0};
        (void)sscanf(text.c_str(), "%d.%d.%d.%d", &read[0], &read[1], &read[2], &read[3]);
        const VersionNumbers n = ReadVersionNumbers(text.c_str());
        for (int i = 0; i < 4; ++i) {
          EXPECT_EQ(n.part[i], static_cast<uint16_t>(read[i] & 0xFFFF))
              << '"' << text << "\" component " << i;
        }
      }
    }
  }
}

}  // namespace
