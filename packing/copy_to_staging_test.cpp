/*
 * Runs PackingCollector::CopyToStaging against real folders on disk and checks three results: the
 * returned bool, the text from ErrorText and the process-wide note in last_failure, besides the
 * files left behind. A test writes its XML list through the fixture, has it read by a new
 * collector, then copies. Refusals must come before anything is created for an entry, while a
 * missing source is noticed only after its destination folder exists. Expected texts hold the
 * paths as the list spells them, even where the copy itself uses folded ones.
 */
#include <gtest/gtest.h>

#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "packing/packing_collector.h"
#include "platform/services/last_failure.h"
#include "platform/win32.h"
#include "tests/support/test_support.h"

using namespace testing_support;

namespace {

// Values go in unescaped, so a quote, an ampersand or an angle bracket would spoil the list. The
// source needs its trailing backslash and destdir its leading and trailing ones, because the copy
// joins root, destdir and name without adding separators.
std::string Entry(const char* kind, const std::string& name, const std::string& source,
                  const std::string& destdir) {
  return std::string("<") + kind + " name=\"" + name + "\" source=\"" + source + "\" destdir=\"" +
         destdir + "\"/>";
}

// A scratch tree with a source folder S and a staging root R (not created), and a
// collector that has read the given entries.
class StagingCopy : public ::testing::Test {
 protected:
  void SetUp() override {
    S = scratch.path() + "\\src";
    R = scratch.path() + "\\stage";
    WriteFileBytes(S + "\\a.txt", "alpha");
    WriteFileBytes(S + "\\c.txt", "gamma");
    WriteFileBytes(S + "\\plugins\\p1.dll", "p1");
    WriteFileBytes(S + "\\plugins\\deep\\p2.dll", "p2");
    WriteFileBytes(S + "\\sub\\f.txt", "eff");
  }

  // The list file lies in the scratch folder beside S and R, so each call adds one file outside
  // the staging root, which tests comparing the tree must allow for. An optional prologue goes
  // before the root element, for an XML declaration.
  std::unique_ptr<PackingCollector> Collect(const std::string& entries,
                                            const std::string& prologue = "") {
    // A fresh number for each list lets one test hold several collectors without overwriting an
    // earlier list.
    const std::string list = scratch / ("list" + std::to_string(lists++) + ".xml");
    WriteFileBytes(list, prologue + "<Package><FileList>" + entries + "</FileList></Package>");
    auto collector =
        std::make_unique<PackingCollector>(list, stagingRoot.empty() ? R : stagingRoot);
    // The ASSERT macros need a function returning void, so a list that fails to read is recorded
    // here and the test goes on.
    EXPECT_TRUE(collector->ReadList());
    return collector;
  }

  ScratchFolder scratch{"copy"};
  // An empty stagingRoot means R; a test that wants another root sets it before calling Collect.
  std::string S, R, stagingRoot;
  int lists = 0;
};

// The empty list is turned down before the staging root is created, and only the failure note is
// written, so ErrorText stays empty although the call fails.
TEST_F(StagingCopy, EmptyListFailsWithoutTouchingTheDisk) {
  auto c = Collect("<!-- nothing -->");
  EXPECT_FALSE(c->CopyToStaging());
  EXPECT_EQ(c->ErrorText(), "");
  EXPECT_FALSE(FolderExists(R));
}

// The missing entry stands in the middle: a.txt shows that work before it is kept, c.txt that the
// loop went on after it.
TEST_F(StagingCopy, EveryEntryIsAttemptedAndTheMissingOneReported) {
  auto c = Collect(Entry("file", "a.txt", S + "\\", "\\bin\\") +
                   Entry("file", "b.txt", S + "\\", "\\docs\\") +
                   Entry("file", "c.txt", S + "\\", "\\"));
  EXPECT_FALSE(c->CopyToStaging());
  EXPECT_EQ(c->ErrorText(), "file not exist -[src] " + S + "\\b.txt -[dst] " + R + "\\docs\\b.txt");
  EXPECT_EQ(ReadFileBytes(R + "\\bin\\a.txt"), "alpha");
  EXPECT_EQ(ReadFileBytes(R + "\\c.txt"), "gamma");
  // The destination folder comes before the existence test.
  EXPECT_TRUE(FolderExists(R + "\\docs"));
  EXPECT_FALSE(FileExists(R + "\\docs\\b.txt"));
}

// Two entries fail with a success between them. The later failure replaces the first text, and a
// success clears nothing. The last entry lists a folder as a file: it passes the existence test,
// which accepts folders, and fails only in the file copy.
TEST_F(StagingCopy, TheLastFailureTextSurvives) {
  auto c =
      Collect(Entry("file", "gone.txt", S + "\\", "\\") + Entry("file", "a.txt", S + "\\", "\\") +
              Entry("file", "plugins", S + "\\", "\\"));
  EXPECT_FALSE(c->CopyToStaging());
  EXPECT_EQ(c->ErrorText(),
            "copy file failure -[src] " + S + "\\plugins -[dst] " + R + "\\plugins");
  EXPECT_EQ(ReadFileBytes(R + "\\a.txt"), "alpha");
}

TEST_F(StagingCopy, AFolderCopyThatFailsIsReported) {
  // A file where the folder's copy goes: its content cannot be written below it.
  WriteFileBytes(R + "\\plugins", "in the way");
  auto c =
      Collect(Entry("dir", "plugins", S + "\\", "\\") + Entry("file", "a.txt", S + "\\", "\\"));
  EXPECT_FALSE(c->CopyToStaging());
  EXPECT_EQ(c->ErrorText(),
            "copy folder failure -[src] " + S + "\\plugins -[dst] " + R + "\\plugins");
  EXPECT_EQ(ReadFileBytes(R + "\\a.txt"), "alpha");
}

// With name, source and destdir all empty, the source path is empty and the target is the bare
// root, hence the two spaces after [src] in the expected text.
TEST_F(StagingCopy, AnEntryWithoutValuesIsAMissingSource) {
  auto c = Collect("<file other=\"1\"/>");
  EXPECT_FALSE(c->CopyToStaging());
  EXPECT_EQ(c->ErrorText(), "file not exist -[src]  -[dst] " + R);
  // The note names where it was to go, having no source to name.
  EXPECT_EQ(last_failure::Last().path, R);
  EXPECT_EQ(last_failure::Last().error, static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(StagingCopy, FolderEntriesCopyTheirContentUnderTheirName) {
  auto c = Collect(Entry("dir", "plugins", S + "\\", "\\") +
                   Entry("file", "a.txt", S + "\\", "\\x\\y\\"));
  EXPECT_TRUE(c->CopyToStaging());
  EXPECT_EQ(c->ErrorText(), "");
  EXPECT_EQ(ReadFileBytes(R + "\\plugins\\p1.dll"), "p1");
  EXPECT_EQ(ReadFileBytes(R + "\\plugins\\deep\\p2.dll"), "p2");
  EXPECT_EQ(ReadFileBytes(R + "\\x\\y\\a.txt"), "alpha");
}

// Listing a.txt twice also covers a duplicate: the second copy replaces the first without an
// error.
TEST_F(StagingCopy, ReplacesWhatIsThereAndKeepsWhatIsNotListed) {
  WriteFileBytes(R + "\\a.txt", "old");
  WriteFileBytes(R + "\\keep.txt", "keep");
  auto c = Collect(Entry("file", "a.txt", S + "\\", "\\") + Entry("file", "a.txt", S + "\\", "\\"));
  EXPECT_TRUE(c->CopyToStaging());
  EXPECT_EQ(ReadFileBytes(R + "\\a.txt"), "alpha");
  EXPECT_EQ(ReadFileBytes(R + "\\keep.txt"), "keep");
}

// Only the root plus destdir is created. A folder inside the name attribute is not, so the first
// run fails and the same entry succeeds once the folder is there.
TEST_F(StagingCopy, AFileNameWithAFolderPartNeedsThatFolder) {
  const std::string entry = Entry("file", "sub\\f.txt", S + "\\", "\\");
  auto first = Collect(entry);
  EXPECT_FALSE(first->CopyToStaging());
  EXPECT_EQ(first->ErrorText(),
            "copy file failure -[src] " + S + "\\sub\\f.txt -[dst] " + R + "\\sub\\f.txt");
  MakeFolders(R + "\\sub");
  auto second = Collect(entry);
  EXPECT_TRUE(second->CopyToStaging());
  EXPECT_EQ(ReadFileBytes(R + "\\sub\\f.txt"), "eff");
}

TEST_F(StagingCopy, AFailedDestinationFolderStillLetsTheCopyRun) {
  // A file in the way of the destination folder: the folder cannot be created, the copy
  // is tried all the same, and its failure (or the missing source) replaces the text.
  WriteFileBytes(R + "\\blocker", "in the way");
  auto c = Collect(Entry("file", "a.txt", S + "\\", "\\blocker\\x\\"));
  EXPECT_FALSE(c->CopyToStaging());
  EXPECT_EQ(c->ErrorText(),
            "copy file failure -[src] " + S + "\\a.txt -[dst] " + R + "\\blocker\\x\\a.txt");
  auto d = Collect(Entry("dir", "gone", S + "\\", "\\blocker\\x\\"));
  EXPECT_FALSE(d->CopyToStaging());
  EXPECT_EQ(d->ErrorText(),
            "file not exist -[src] " + S + "\\gone -[dst] " + R + "\\blocker\\x\\gone");
  EXPECT_EQ(ReadFileBytes(R + "\\blocker"), "in the way");
}

// The target folds to a.txt directly in R and the source to a.txt directly in S, so the copy
// works. The failed folder still makes the call return false, and nothing later replaces its text.
TEST_F(StagingCopy, TheFolderFailureTextSurvivesWhenTheCopyStillSucceeds) {
  // Windows folds ".." in a path before it looks at the disk, so a name that climbs out
  // of the failed destination folder can still be copied.
  WriteFileBytes(R + "\\blocker", "in the way");
  auto c = Collect(Entry("file", "..\\..\\a.txt", S + "\\plugins\\deep\\", "\\blocker\\x\\"));
  EXPECT_FALSE(c->CopyToStaging());
  EXPECT_EQ(c->ErrorText(), "create dest folder failure -[dst] " + R + "\\blocker\\x\\");
  EXPECT_EQ(ReadFileBytes(R + "\\a.txt"), "alpha");
}

// The root would lie below a regular file. That failure returns before the loop, so gone.txt is
// never looked at and ErrorText stays empty.
TEST_F(StagingCopy, AStagingRootThatCannotBeCreatedRecordsNoText) {
  stagingRoot = S + "\\a.txt\\stage";
  auto c = Collect(Entry("file", "gone.txt", S + "\\", "\\"));
  EXPECT_FALSE(c->CopyToStaging());
  EXPECT_EQ(c->ErrorText(), "");
}

TEST_F(StagingCopy, NamesTheCodePageLacksCreateNothing) {
  // A best-fit conversion of the name would give "o.txt", which exists.
  WriteFileBytes(S + "\\o.txt", "look-alike");
  auto c = Collect(Entry("file", "\xC5\x91.txt", S + "\\", "\\odd\\"),
                   "<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
  // Without this flag the entry would take the ordinary route, and the checks below would be about
  // a different refusal.
  ASSERT_TRUE(c->Entries()[0].unrepresentable);
  EXPECT_FALSE(c->CopyToStaging());
  // The converted name between these two parts is lossy, so the text is checked around it and not
  // as a whole.
  EXPECT_EQ(c->ErrorText().rfind("file not exist -[src] " + S + "\\", 0), 0u) << c->ErrorText();
  EXPECT_NE(c->ErrorText().find(" -[dst] " + R + "\\odd\\"), std::string::npos);
  EXPECT_FALSE(FolderExists(R + "\\odd"));
}

TEST_F(StagingCopy, SourcesBeyondTheClassicPathLimitAreMissing) {
  const std::string longFolder(260, 'x');
  auto c = Collect(Entry("file", "a.txt", S + "\\" + longFolder + "\\", "\\"));
  EXPECT_FALSE(c->CopyToStaging());
  EXPECT_EQ(c->ErrorText(),
            "file not exist -[src] " + S + "\\" + longFolder + "\\a.txt -[dst] " + R + "\\a.txt");
  // The status text is the same as for any missing source; only the code in the note tells that
  // the length was the cause.
  EXPECT_EQ(last_failure::Last().error, static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE));
}

std::string FoldedFullPath(const std::string& path) {
  char full[MAX_PATH];
  const DWORD n = GetFullPathNameA(path.c_str(), MAX_PATH, full, nullptr);
  // On success the count leaves out the terminator; when the buffer is too small it is the size
  // needed. A count of MAX_PATH or more therefore means nothing usable was written, and the result
  // is empty, as it is on failure.
  return n > 0 && n < MAX_PATH ? std::string(full, n) : std::string();
}

// The full path counts, not the relative one the list gives: both builds refuse at the
// same length, whatever the system's file calls would take.
TEST_F(StagingCopy, DestinationsBeyondTheClassicPathLimitAreRefused) {
  const std::string full = FoldedFullPath(R);
  // Keeps the subtraction below from wrapping round: a root of at most 199 bytes leaves at least
  // 59 for the name.
  ASSERT_LT(full.size(), 200u);
  // For a root of 100 bytes the name gets 158, and 100 + 1 + 158 = 259, which with the terminator
  // just fills MAX_PATH.
  const std::string fits(MAX_PATH - 1 - full.size() - 1, 'f');  // 259 bytes in all
  const std::string over = fits + "o";
  // The first two names both reach 260 bytes, one too many: "sub\" takes the place of four
  // letters, so the length is unchanged.
  for (const std::string& name : {over, "sub\\" + over.substr(4), std::string(300, 'l')}) {
    SCOPED_TRACE(name.size());
    auto c = Collect(Entry("file", name, S + "\\", "\\"));
    EXPECT_FALSE(c->CopyToStaging());
    EXPECT_EQ(c->ErrorText(), "dest path too long -[dst] " + R + "\\" + name);
    EXPECT_EQ(last_failure::Last().action, "cannot copy to");
    EXPECT_EQ(last_failure::Last().error, static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE));
    EXPECT_FALSE(FolderExists(R + "\\sub"));
  }
  // A folder is searched when it is copied and archived: "\\*.*" after it must fit too.
  const std::string folder = fits.substr(0, fits.size() - 4);  // 255 bytes in all
  // A search adds four bytes. The 255-byte folder gives 259 and passes; with "x" it is 256 and
  // gives 260, so it is refused, both as the parent of a short file name and as a folder entry
  // itself.
  for (const std::string& name : {folder + "\\a", folder + "x\\a", folder + "x"}) {
    SCOPED_TRACE(name);
    // Only the first name is two bytes longer than the folder; the others are three and one
    // longer.
    const bool fitsSearch = name.size() == folder.size() + 2;
    auto c = Collect(Entry(name == folder + "x" ? "dir" : "file", name, S + "\\", "\\"));
    EXPECT_FALSE(c->CopyToStaging());
    EXPECT_EQ(c->ErrorText(), (fitsSearch ? "file not exist -[src] " + S + "\\" + name + " "
                                          : std::string("dest path too long ")) +
                                  "-[dst] " + R + "\\" + name);
  }
  // One byte less fits: the source is missing, the destination was fine.
  WriteFileBytes(S + "\\short.txt", "s");
  auto c =
      Collect(Entry("file", "short.txt", S + "\\", "\\") + Entry("file", fits, S + "\\", "\\"));
  EXPECT_FALSE(c->CopyToStaging());
  EXPECT_EQ(c->ErrorText(),
            "file not exist -[src] " + S + "\\" + fits + " -[dst] " + R + "\\" + fits);
}

TEST_F(StagingCopy, DestinationsThatNameADeviceAreRefused) {
  struct Case {
    const char* kind;
    std::string name, destdir;
  };
  const std::vector<Case> devices = {
      {"file", "NUL", "\\"},
      {"file", "nul.txt", "\\"},
      {"file", "a.txt", "\\AUX\\"},
      {"file", "con.txt", "\\bin\\"},
      {"file", "LPT1", "\\"},
      {"file", "a.txt", "\\x\\com9.log\\"},
      {"dir", "plugins", "\\CONIN$\\"},
      {"file", "CONOUT$", "\\"},
      {"file", "Prn. ", "\\"},
      {"file", "com1 .tar.gz", "\\"},
      {"file", "sub\\nul", "\\"},
      {"file", "a.txt", "\\lpt9...\\..\\"},
  };
  // The last case would fold its device name away through "..", yet it is refused because the
  // names are tested as listed, before folding.
  for (const Case& c : devices) {
    SCOPED_TRACE(c.name + " in " + c.destdir);
    auto collector = Collect(Entry(c.kind, c.name, S + "\\", c.destdir));
    EXPECT_FALSE(collector->CopyToStaging());
    EXPECT_EQ(collector->ErrorText(), "dest names a device -[dst] " + R + c.destdir + c.name);
    EXPECT_EQ(last_failure::Last().path, R + c.destdir + c.name);
    EXPECT_EQ(last_failure::Last().error, static_cast<DWORD>(ERROR_INVALID_NAME));
    // The root itself is created before the loop, so it exists but must be empty: not even a
    // destination folder such as bin may appear.
    EXPECT_EQ(FolderEntries(R).size(), 0u);
  }
  // Names that only look like devices are copied.
  WriteFileBytes(S + "\\CONSOLE.txt", "console");
  auto c = Collect(Entry("file", "CONSOLE.txt", S + "\\", "\\com10\\nul_\\") +
                   Entry("file", "a.txt", S + "\\", "\\LPT\\"));
  EXPECT_TRUE(c->CopyToStaging()) << c->ErrorText();
  EXPECT_EQ(ReadFileBytes(R + "\\com10\\nul_\\CONSOLE.txt"), "console");
  EXPECT_EQ(ReadFileBytes(R + "\\LPT\\a.txt"), "alpha");
}

}  // namespace

namespace {

// Every name below `folder`, files with their content, for telling what a copy touched.
void ListTree(const std::string& folder, std::map<std::string, std::string>& out) {
  // Keys are full paths, so comparing two maps shows anything added, removed or rewritten.
  for (const WIN32_FIND_DATAA& found : testing_support::FolderEntries(folder)) {
    const std::string path = folder + "\\" + found.cFileName;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      out[path] = "<folder>";
      ListTree(path, out);
    } else {
      out[path] = ReadFileBytes(path);
    }
  }
}

// Callers pass the root with its trailing backslash. Without it, siblings such as "stagea.txt" and
// "stage2" would be dropped too, and an escape to them would go unseen.
std::map<std::string, std::string> EverythingBut(const std::string& folder,
                                                 const std::string& left) {
  std::map<std::string, std::string> all;
  ListTree(folder, all);
  for (auto i = all.begin(); i != all.end();) {
    i = i->first.rfind(left, 0) == 0 ? all.erase(i) : std::next(i);
  }
  return all;
}

TEST_F(StagingCopy, DestinationsOutsideTheStagingFolderAreRefused) {
  struct Case {
    const char* kind;
    std::string name, destdir;
  };
  const std::vector<Case> outside = {
      {"file", "a.txt", "\\..\\"},
      {"file", "a.txt", "\\..\\..\\..\\..\\x\\"},
      {"file", "..\\src\\c.txt", "\\"},     // would overwrite a source
      {"file", "a.txt", ""},                // "stagea.txt", beside the staging folder
      {"file", "a.txt", "\\..\\stage2\\"},  // a sibling that shares the prefix
      {"dir", "plugins", "\\..\\"},
      {"dir", "..\\plugins", "\\"},
      {"file", "a.txt", "\\sub\\..\\..\\..\\"},
      {"file", "a.txt", "\\x\\...\\"},  // names of dots alone climb in some systems' hands
      {"dir", "plugins", "\\....\\y\\"},
  };
  // Also brings R into being before the first snapshot; otherwise its creation would count as a
  // change outside.
  WriteFileBytes(R + "\\old.txt", "old");
  const auto before = EverythingBut(scratch.path(), R + "\\");
  for (const Case& c : outside) {
    SCOPED_TRACE(c.name + " in " + c.destdir);
    auto collector = Collect(Entry(c.kind, c.name, S + "\\", c.destdir));
    // Taken after Collect, whose new list file would otherwise show up as a difference.
    const auto listed = EverythingBut(scratch.path(), R + "\\");
    EXPECT_FALSE(collector->CopyToStaging());
    EXPECT_EQ(collector->ErrorText(),
              "dest outside staging folder -[dst] " + R + c.destdir + c.name);
    EXPECT_EQ(EverythingBut(scratch.path(), R + "\\"), listed);
  }
  // Ten cases add ten list files and nothing else.
  EXPECT_EQ(EverythingBut(scratch.path(), R + "\\").size(), before.size() + outside.size());
  // Paths that only look like climbing stay inside and are copied.
  auto inside = Collect(Entry("file", "a.txt", S + "\\", "\\x\\..\\") +
                        Entry("file", "c.txt", S + "\\", "\\..\\STAGE\\y\\") +
                        Entry("dir", "plugins", S + "\\", "\\.\\"));
  EXPECT_TRUE(inside->CopyToStaging()) << inside->ErrorText();
  EXPECT_EQ(ReadFileBytes(R + "\\a.txt"), "alpha");
  EXPECT_EQ(ReadFileBytes(R + "\\y\\c.txt"), "gamma");
  EXPECT_EQ(ReadFileBytes(R + "\\plugins\\deep\\p2.dll"), "p2");
  EXPECT_EQ(ReadFileBytes(R + "\\old.txt"), "old");
  // A path that ends inside but passes outside on the way creates nothing out there.
  auto passing = Collect(Entry("file", "a.txt", S + "\\", "\\x\\..\\..\\other\\..\\stage\\q\\") +
                         Entry("dir", "plugins", S + "\\", "\\..\\gone\\..\\stage\\r\\"));
  EXPECT_TRUE(passing->CopyToStaging()) << passing->ErrorText();
  EXPECT_EQ(ReadFileBytes(R + "\\q\\a.txt"), "alpha");
  // These folders occur only in the unfolded paths. Creating the folder tree from the listed form
  // would leave them behind.
  EXPECT_FALSE(FolderExists(scratch / "other"));
  EXPECT_FALSE(FolderExists(scratch / "gone"));
}

}  // namespace

namespace {

// The row for a missing source has no code of its own, so the note takes the thread's last error
// from the existence test. The successful folder copy that follows must not replace that note.
TEST_F(StagingCopy, TheFailureNoteIsTheLastFailedEntrysAlsoAfterALaterFolderCopy) {
  auto c =
      Collect(Entry("file", "gone.txt", S + "\\", "\\") + Entry("dir", "plugins", S + "\\", "\\"));
  EXPECT_FALSE(c->CopyToStaging());
  EXPECT_EQ(last_failure::Last().action, "cannot find");
  EXPECT_EQ(last_failure::Last().path, S + "\\gone.txt");
  EXPECT_EQ(last_failure::Last().error, static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

}  // namespace
