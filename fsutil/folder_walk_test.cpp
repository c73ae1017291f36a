// The entry loop of the folder walks: what the copy and the emptying reach with each
// recursion and pattern, and a cancel that comes while an entry is handled, which lets that
// entry finish and stops the walk before the next one, whatever comes next.
#include "fsutil/folder_walk.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fsutil/folder_tree.h"
#include "fsutil/folder_walk_test_tree.h"

using testing_support::ScratchFolder;
using testing_support::WriteFileBytes;

namespace {

TEST(FolderWalks, PatternsRecursionAndSkippedNames) {
  struct Case {
    bool copy;  // else the emptying
    int recurse;
    const char* pattern;
    const char* left;  // what the copy holds, or what the emptying leaves
  };
  const char kAll[] =
      "a.txt,b.bin,sub,sub\\c.txt,sub\\d.bin,sub\\empty,more.txt,more.txt\\y.txt,more.txt\\z.bin";
  const Case cases[] = {
      // Names beginning with "." are never copied; empty folders are.
      {true, 1, nullptr, kAll},
      {true, 1, "", kAll},
      {true, 0, nullptr, "a.txt,b.bin"},
      // Matching files of the top folder, then every subfolder whole.
      {true, 1, "*.txt",
       "a.txt,sub,sub\\c.txt,sub\\d.bin,sub\\empty,more.txt,more.txt\\y.txt,more.txt\\z.bin"},
      {true, 0, "*.txt", "a.txt"},
      // Names beginning with "." are never deleted either.
      {false, 1, nullptr, ".hidden,.dot,.dot\\x.txt"},
      // Without recursion only the top folder's files go.
      {false, 0, nullptr,
       ".hidden,.dot,.dot\\x.txt,sub,sub\\c.txt,sub\\d.bin,sub\\empty,more.txt,more.txt\\y.txt,"
       "more.txt\\z.bin"},
      // Matching files everywhere below; no folder is removed.
      {false, 1, "*.txt",
       "b.bin,.hidden,.dot,.dot\\x.txt,sub,sub\\d.bin,sub\\empty,more.txt,more.txt\\z.bin"},
      {false, 0, "*.txt",
       "b.bin,.hidden,.dot,.dot\\x.txt,sub,sub\\c.txt,sub\\d.bin,sub\\empty,more.txt,more.txt\\y."
       "txt,more.txt\\z.bin"},
  };
  ScratchFolder s;
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.copy ? "copy " : "empty ") + std::to_string(c.recurse) + " " +
                 (c.pattern ? c.pattern : "null"));
    const std::string tree = s / ("t" + std::to_string(n++)), copy = tree + "-copy";
    fsutil_test::MakeWalkTree(tree);
    if (c.copy) {
      EXPECT_TRUE(CopyFolderTree(tree.c_str(), copy.c_str(), c.recurse, c.pattern, nullptr, 0));
    } else {
      EXPECT_TRUE(EmptyFolder(tree.c_str(), c.recurse, c.pattern, nullptr, 0));
    }
    EXPECT_EQ(fsutil_test::ExistingPaths(c.copy ? copy : tree), c.left);
  }
  EXPECT_EQ(testing_support::ReadFileBytes(s / "t0-copy\\sub\\d.bin"), std::string(17, 'd'));
}

// root\.a, root\f0.txt .. root\f9.txt, root\g.bin, root\sub\x.txt, root\z.bin: in search order
// a dot name first, files of the pattern "*.txt" and others, a folder among them.
void MakeFlatTree(const std::string& root) {
  WriteFileBytes(root + "\\.a", "dot");
  for (int i = 0; i < 10; ++i) WriteFileBytes(root + "\\f" + std::to_string(i) + ".txt", "f");
  WriteFileBytes(root + "\\g.bin", "g");
  WriteFileBytes(root + "\\sub\\x.txt", "x");
  WriteFileBytes(root + "\\z.bin", "z");
}

struct Walked {
  std::vector<std::string> entries;  // "pass:name", as the handler saw them
  fsutil_walk::WalkState state;
};

// Walks root; the handler sets cancelEvent (when there is one) once it has seen cancelAt
// entries.
Walked Walk(const std::string& root, const char* pattern, bool stopOnFailure, HANDLE cancelEvent,
            size_t cancelAt) {
  Walked walked;
  const int passes = fsutil_walk::PassCount(1, pattern);
  fsutil_walk::WalkPasses(root.c_str(), passes, pattern, cancelEvent, 1, stopOnFailure,
                          walked.state,
                          [&](int pass, const std::string&, const WIN32_FIND_DATAA& entry) {
                            walked.entries.push_back(std::to_string(pass) + ":" + entry.cFileName);
                            if (walked.entries.size() == cancelAt) SetEvent(cancelEvent);
                          });
  return walked;
}

TEST(WalkPasses, CancelWhileAnEntryIsHandledStopsBeforeTheNext) {
  ScratchFolder s;
  MakeFlatTree(s / "t");
  struct Case {
    const char* pattern;
    bool stopOnFailure;  // false: the measuring walk, which goes on past failures
    BOOL manualReset;
    size_t cancelAt;
    size_t entries;  // what the walk hands out uncancelled
  };
  const Case cases[] = {
      {nullptr, true, TRUE, 1, 13},
      {nullptr, true, TRUE, 6, 13},
      {nullptr, true, FALSE, 6, 13},  // the poll resets it: the walk remembers
      {nullptr, false, TRUE, 11, 13},
      {nullptr, true, TRUE, 13, 13},  // the last entry: nothing left to stop, still cancelled
      // Two passes: a cancel in the first runs no second; one in the second ends it.
      {"*.txt", true, TRUE, 4, 23},
      {"*.txt", true, FALSE, 10, 23},
      {"*.txt", true, TRUE, 12, 23},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pattern ? c.pattern : "null") + " at " + std::to_string(c.cancelAt) +
                 (c.manualReset ? " manual" : " auto") + (c.stopOnFailure ? "" : " measuring"));
    const Walked whole = Walk(s / "t", c.pattern, c.stopOnFailure, nullptr, 0);
    ASSERT_EQ(whole.entries.size(), c.entries);
    EXPECT_FALSE(whole.state.cancelled);
    EXPECT_TRUE(whole.state.keptDotName);

    const ScopedObjectHandle cancel = fsutil_test::MakeEvent(c.manualReset, FALSE);
    const Walked cancelled = Walk(s / "t", c.pattern, c.stopOnFailure, cancel.get(), c.cancelAt);
    EXPECT_TRUE(cancelled.state.cancelled);
    EXPECT_TRUE(cancelled.state.ok);
    const std::vector<std::string> expected(whole.entries.begin(),
                                            whole.entries.begin() + c.cancelAt);
    EXPECT_EQ(cancelled.entries, expected);
  }
}

TEST(WalkPasses, EventNeverSetNeverStops) {
  ScratchFolder s;
  MakeFlatTree(s / "t");
  const ScopedObjectHandle quiet = fsutil_test::MakeEvent(TRUE, FALSE);
  for (HANDLE cancelEvent : {static_cast<HANDLE>(nullptr), quiet.get()}) {
    fsutil_walk::WalkState state;
    size_t entries = 0;
    fsutil_walk::WalkPasses((s / "t").c_str(), 1, nullptr, cancelEvent, 0, true, state,
                            [&](int, const std::string&, const WIN32_FIND_DATAA&) { ++entries; });
    EXPECT_EQ(entries, 13u);
    EXPECT_FALSE(state.cancelled);
    EXPECT_TRUE(state.ok);
  }
}

}  // namespace
