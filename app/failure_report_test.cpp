#include "app/failure_report.h"

#include <gtest/gtest.h>

#include "app/error_texts.h"

namespace {

TEST(FailureReport, StepActionPathReasonAndCode) {
  struct Case {
    last_failure::Failure failure;
    const char* line;
  };
  const Case cases[] = {
      {{"cannot open", "..\\Main\\bin\\a.dll", 32, ""},
       "Dovrane: archive: cannot open ..\\Main\\bin\\a.dll: The process cannot access the file "
       "because it is being used by another process. (32)"},
      {{"cannot parse", "list.xml", 0, "nested deeper than 256 elements"},
       "Dovrane: archive: cannot parse list.xml: nested deeper than 256 elements"},
      {{"cannot write", "x", 4711, "short"}, "Dovrane: archive: cannot write x: short: (4711)"},
      {{"", "", 0, ""}, "Dovrane: archive: failed"},
  };
  for (const Case& c : cases) EXPECT_EQ(FailureLine("archive", c.failure), c.line);
}

TEST(FailureReport, NotesAreKeptPerThreadAndTakenAway) {
  last_failure::Clear();
  SetLastError(5);
  last_failure::NoteLastError("cannot copy", "a to b");
  EXPECT_EQ(GetLastError(), 5u);
  EXPECT_EQ(last_failure::Last().error, 5u);
  const last_failure::Failure taken = last_failure::Take();
  EXPECT_EQ(taken.path, "a to b");
  EXPECT_TRUE(last_failure::Last().action.empty());
}

TEST(ErrorTexts, KnownCodesHaveWindowsTextsOthersTheirNumber) {
  EXPECT_STREQ(ErrorText(5), "Access is denied.");
  EXPECT_EQ(DescribeError(112), "There is not enough space on the disk. (112)");
  EXPECT_EQ(DescribeError(99999), "(99999)");
}

}  // namespace
