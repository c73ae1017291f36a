#include "app/current_directory_path.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/test_support.h"

using namespace testing_support;

namespace {

// Changes the current directory for one test and puts it back.
class InFolder {
 public:
  explicit InFolder(const std::string& folder) : previous(WorkingFolder()) {
    entered = SetCurrentDirectoryA(folder.c_str()) != FALSE;
  }
  ~InFolder() { SetCurrentDirectoryA(previous.c_str()); }
  bool entered;

 private:
  std::string previous;
};

bool AllZero(const char (&buffer)[MAX_PATH]) {
  for (char c : buffer) {
    if (c != 0) return false;
  }
  return true;
}

TEST(CurrentDirectoryPlus, AppendsTheSuffixWhole) {
  char buffer[MAX_PATH];
  ASSERT_TRUE(CurrentDirectoryPlus("\\..\\Main.zip", buffer));
  EXPECT_EQ(std::string(buffer), WorkingFolder() + "\\..\\Main.zip");
}

TEST(CurrentDirectoryPlus, RefusesWhatDoesNotFitAndWritesNothingPastTheBuffer) {
  // A working directory of about 240 characters, the way deep build trees have them.
  ScratchFolder scratch("deep");
  std::string deep = scratch.full();
  while (deep.size() < 230) {
    deep += "\\" + std::string(20, 'd');
    MakeFolders(deep);
  }
  InFolder in(deep);
  ASSERT_TRUE(in.entered) << deep;
  const std::string cwd = WorkingFolder();
  ASSERT_EQ(cwd, deep);

  const std::string fits(MAX_PATH - 1 - cwd.size(), 'x');
  const std::string tooLong = fits + "x";
  struct Guarded {
    char buffer[MAX_PATH];
    char guard[16];
  } g;
  memset(g.guard, 0x55, sizeof g.guard);

  ASSERT_TRUE(CurrentDirectoryPlus(fits.c_str(), g.buffer));
  EXPECT_EQ(std::string(g.buffer), cwd + fits);
  EXPECT_FALSE(CurrentDirectoryPlus(tooLong.c_str(), g.buffer));
  EXPECT_TRUE(AllZero(g.buffer));
  EXPECT_FALSE(
      CurrentDirectoryPlus("\\..\\..\\..\\bin\\x86\\Release_Inst\\Mirekast.exe", g.buffer));
  EXPECT_TRUE(AllZero(g.buffer));
  for (char c : g.guard) EXPECT_EQ(c, 0x55);
}

}  // namespace
