#include <gtest/gtest.h>

#include "fsutil/device_name.h"

namespace {

TEST(NamesDevice, EveryComponentByWindowsRules) {
  const struct {
    const char* name;
    bool device;
  } cases[] = {
      {"NUL", true},
      {"nul.txt", true},
      {"Aux.tar.gz", true},
      {"bin\\con", true},
      {"CON.\\x.txt", true},
      {"prn .log", true},
      {"a/lpt9/b", true},
      {"COM0", true},
      {"conin$", true},
      {"CONOUT$.txt", true},
      {"nul...", true},
      {"", false},
      {"nullable.txt", false},
      {"xnul", false},
      {"COM", false},
      {"COM10", false},
      {"LPTX", false},
      {"con_txt", false},
      {"bin\\plugins\\p1.dll", false},
      // A double-byte character whose trail byte is 0x5C is no separator: "\x81\x5C" + "nul"
      // is one component, not a folder and the device.
      {"\x81\x5cnul", false},
  };
  for (const auto& c : cases) EXPECT_EQ(NamesDevice(c.name), c.device) << c.name;
  EXPECT_FALSE(NamesDevice(nullptr));
}

}  // namespace
