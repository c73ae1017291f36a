// The folder walks with their file copies and deletions on worker threads: the same trees
// and results as one by one on the calling thread, the same stops, and no thread left.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "engine/file_task_pool.h"
#include "fsutil/folder_tree.h"
#include "fsutil/folder_walk_test_tree.h"
#include "tests/support/processor_pin.h"
#include "tests/support/scoped_knob.h"

using engine_tasks::PoolSettings;
using testing_support::FileExists;
using testing_support::FolderExists;
using testing_support::ReadFileBytes;
using testing_support::ScratchFolder;
using testing_support::SetReadOnly;
using testing_support::WriteFileBytes;

namespace {

const std::string kTable = "\xB1\x5C";  // GBK, trail byte 0x5C

// Pool settings for the lifetime of the object.
struct PoolMode : testing_support::ScopedKnob<std::optional<PoolSettings>> {
  explicit PoolMode(PoolSettings settings) : ScopedKnob(&engine_tasks::SetPoolSettings, settings) {}
};

struct Mode {
  const char* name;
  PoolSettings settings;
};
// One by one; on workers from the first file; on workers after a few files.
const Mode kModes[] = {{"sequential", {0, 0}}, {"workers", {3, 0}}, {"switching", {8, 7}}};

// Every entry below root (dot names and attributes included) with its content, one per
// line in search order: what two trees must agree on.
void ListTree(const std::string& folder, const std::string& relative, std::string& out) {
  for (const WIN32_FIND_DATAA& entry : testing_support::FolderEntries(folder)) {
    const std::string name = entry.cFileName;
    const std::string path = folder + "\\" + name, rel = relative + name;
    const bool isFolder = (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    out += rel + (isFolder ? "\\" : "=" + ReadFileBytes(path));
    if (entry.dwFileAttributes & FILE_ATTRIBUTE_READONLY) out += " (ro)";
    out += "\n";
    if (isFolder) ListTree(path, rel + "\\", out);
  }
}

std::string Listing(const std::string& root) {
  std::string out;
  ListTree(root, "", out);
  return out;
}

// Many small files over several levels, empty folders, names in code page 936, names
// beginning with "." (never copied nor deleted) and one read-only file.
void MakeVariedTree(const std::string& root) {
  for (int i = 0; i < 150; ++i) {
    WriteFileBytes(root + "\\f" + std::to_string(i) + (i % 3 ? ".txt" : ".bin"),
                   std::string(static_cast<size_t>(i % 7), 'a' + i % 26));
  }
  for (int i = 0; i < 40; ++i)
    WriteFileBytes(root + "\\n1\\n2\\g" + std::to_string(i) + ".txt", "n2");
  WriteFileBytes(root + "\\n1\\n2\\n3\\deep.bin", "deep");
  WriteFileBytes(root + "\\n1\\x.txt", "x");
  WriteFileBytes(root + "\\n1\\n2\\n3\\.keep", "dot below");
  testing_support::MakeFolders(root + "\\e1");
  testing_support::MakeFolders(root + "\\e2\\e3");
  WriteFileBytes(root + "\\" + kTable + "\\" + kTable + ".txt", "gbk");
  WriteFileBytes(root + "\\" + kTable + "\\" + kTable + "\\in.bin", "gbk2");
  WriteFileBytes(root + "\\.keep", "dot");
  WriteFileBytes(root + "\\.d\\x.txt", "dot");
  WriteFileBytes(root + "\\ro\\k.txt", "keep");
  SetReadOnly(root + "\\ro\\k.txt", true);
  WriteFileBytes(root + "\\ro\\z.txt", "after");
}

class ParallelWalks : public ::testing::Test {
 protected:
  void TearDown() override { EXPECT_EQ(engine_tasks::LiveWorkerThreads(), 0u); }
};

TEST_F(ParallelWalks, CopiesAndDeletionsGiveTheSequentialTrees) {
  ScratchFolder s;
  MakeVariedTree(s / "src");
  struct Step {
    const char* what;
    bool (*run)(const std::string& source, const std::string& target);
  };
  const Step steps[] = {
      {"copy",
       [](const std::string& from, const std::string& to) {
         return CopyFolder(from.c_str(), to.c_str(), nullptr, 1);
       }},
      {"copy *.txt",
       [](const std::string& from, const std::string& to) {
         return CopyFolderTree(from.c_str(), to.c_str(), 1, "*.txt", nullptr, 0);
       }},
      {"empty",
       [](const std::string& from, const std::string& to) {
         return CopyFolder(from.c_str(), to.c_str(), nullptr, 1) &&
                EmptyFolder(to.c_str(), 1, nullptr, nullptr, 1);
       }},
      {"empty *.txt",
       [](const std::string& from, const std::string& to) {
         return CopyFolder(from.c_str(), to.c_str(), nullptr, 1) &&
                EmptyFolder(to.c_str(), 1, "*.txt", nullptr, 0);
       }},
      {"empty top",
       [](const std::string& from, const std::string& to) {
         return CopyFolder(from.c_str(), to.c_str(), nullptr, 1) &&
                EmptyFolder(to.c_str(), 0, nullptr, nullptr, 0);
       }},
      {"delete",
       [](const std::string& from, const std::string& to) {
         return CopyFolder(from.c_str(), to.c_str(), nullptr, 1) &&
                DeleteFolder(to.c_str(), nullptr, 1);
       }},
  };
  const unsigned long long startedBefore = engine_tasks::StartedWorkerThreads();
  int n = 0;
  for (const Step& step : steps) {
    std::string expectedTree;
    bool expectedResult = false;
    for (const Mode& mode : kModes) {
      const std::string target = s / ("t" + std::to_string(n++));
      bool result;
      {
        PoolMode chosen(mode.settings);
        result = step.run(s / "src", target);
      }
      EXPECT_EQ(engine_tasks::LiveWorkerThreads(), 0u) << step.what << " " << mode.name;
      const std::string tree = Listing(target);
      if (&mode == &kModes[0]) {
        expectedTree = tree;
        expectedResult = result;
        continue;
      }
      EXPECT_EQ(result, expectedResult) << step.what << " " << mode.name;
      EXPECT_EQ(tree, expectedTree) << step.what << " " << mode.name;
    }
  }
  // The comparisons above were made with threads at work.
  EXPECT_GT(engine_tasks::StartedWorkerThreads(), startedBefore);
  // A whole copy is the source less its dot names; the read-only file stops the
  // deletions of its folder and keeps the file after it.
  const std::string copied = Listing(s / "t0");
  EXPECT_EQ(copied.find(".keep"), std::string::npos);
  EXPECT_NE(copied.find(kTable + "\\" + kTable + "\\in.bin=gbk2\n"), std::string::npos);
  EXPECT_NE(copied.find("ro\\k.txt=keep (ro)\n"), std::string::npos);
  EXPECT_EQ(Listing(s / "t15"), "ro\\\nro\\k.txt=keep (ro)\nro\\z.txt=after\n");
}

TEST_F(ParallelWalks, ReadOnlyFileStopsItsLevelBeforeLaterEntries) {
  for (const Mode& mode : kModes) {
    ScratchFolder s;
    for (int i = 0; i < 120; ++i) WriteFileBytes(s / ("d\\f" + std::to_string(1000 + i)), "x");
    SetReadOnly(s / "d\\f1080", true);
    // Below: the partly emptied folder stays, its parent goes on.
    WriteFileBytes(s / "p\\a\\ro", "r");
    SetReadOnly(s / "p\\a\\ro", true);
    for (int i = 0; i < 100; ++i) WriteFileBytes(s / ("p\\z" + std::to_string(i)), "z");
    {
      PoolMode chosen(mode.settings);
      EXPECT_FALSE(EmptyFolder((s / "d").c_str(), 1, nullptr, nullptr, 0)) << mode.name;
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED)) << mode.name;
      EXPECT_TRUE(EmptyFolder((s / "p").c_str(), 1, nullptr, nullptr, 1)) << mode.name;
    }
    for (int i = 0; i < 120; ++i) {
      EXPECT_EQ(FileExists(s / ("d\\f" + std::to_string(1000 + i))), i >= 80)
          << mode.name << " " << i;
    }
    EXPECT_TRUE(FileExists(s / "p\\a\\ro")) << mode.name;
    EXPECT_EQ(Listing(s / "p"), "a\\\na\\ro=r (ro)\n") << mode.name;
  }
}

TEST_F(ParallelWalks, FolderKeptByADotNameStopsItsParentBeforeLaterEntries) {
  for (const Mode& mode : kModes) {
    ScratchFolder s;
    for (int i = 0; i < 100; ++i) WriteFileBytes(s / ("q\\a\\f" + std::to_string(i)), "f");
    WriteFileBytes(s / "q\\a\\.keep", "k");
    for (int i = 0; i < 100; ++i) WriteFileBytes(s / ("q\\z" + std::to_string(i)), "z");
    {
      PoolMode chosen(mode.settings);
      EXPECT_FALSE(EmptyFolder((s / "q").c_str(), 1, nullptr, nullptr, 1)) << mode.name;
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIR_NOT_EMPTY)) << mode.name;
    }
    std::string expected = "a\\\na\\.keep=k\n";
    std::vector<std::string> later;
    for (int i = 0; i < 100; ++i) later.push_back("z" + std::to_string(i));
    std::sort(later.begin(), later.end());
    for (const std::string& z : later) expected += z + "=z\n";
    EXPECT_EQ(Listing(s / "q"), expected) << mode.name;
  }
}

TEST_F(ParallelWalks, FailedCopyGivesFalseWithItsError) {
  for (const Mode& mode : kModes) {
    ScratchFolder s;
    for (int i = 0; i < 200; ++i) WriteFileBytes(s / ("src\\f" + std::to_string(1000 + i)), "x");
    WriteFileBytes(s / "src\\sub\\inner", "i");
    // A folder where a file's copy goes, and a file where a folder's copy goes.
    testing_support::MakeFolders(s / "dst\\f1100");
    WriteFileBytes(s / "dst2\\sub", "a file");
    PoolMode chosen(mode.settings);
    SetLastError(0);
    EXPECT_FALSE(CopyFolder((s / "src").c_str(), (s / "dst").c_str(), nullptr, 1)) << mode.name;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED)) << mode.name;
    // Every copy before the failed one was made.
    for (int i = 0; i < 100; ++i)
      EXPECT_TRUE(FileExists(s / ("dst\\f" + std::to_string(1000 + i))));
    EXPECT_TRUE(FolderExists(s / "dst\\f1100"));
    SetLastError(0);
    EXPECT_FALSE(CopyFolder((s / "src").c_str(), (s / "dst2").c_str(), nullptr, 1)) << mode.name;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND)) << mode.name;
    EXPECT_EQ(ReadFileBytes(s / "dst2\\sub"), "a file");
  }
}

// Signalled before the walk: nothing is copied or deleted, and no thread starts. That a
// cancel coming during the walk stops it before the next entry is checked on the entry
// loop itself (fsutil/folder_walk_test.cpp), where the test can set it at a chosen entry.
TEST_F(ParallelWalks, CancelStopsTheWalk) {
  ScratchFolder s;
  for (int i = 0; i < 300; ++i)
    WriteFileBytes(s / ("src\\d" + std::to_string(i / 30) + "\\f" + std::to_string(i)), "x");
  PoolMode chosen(PoolSettings{4, 0});
  const unsigned long long startedBefore = engine_tasks::StartedWorkerThreads();
  const std::string source = Listing(s / "src");
  for (BOOL manual : {TRUE, FALSE}) {
    const ScopedObjectHandle forCopy = fsutil_test::SignalledEvent(manual);
    const ScopedObjectHandle forDelete = fsutil_test::SignalledEvent(manual);
    EXPECT_FALSE(CopyFolder((s / "src").c_str(), (s / "dst").c_str(), forCopy.get(), 1));
    EXPECT_EQ(Listing(s / "dst"), "");
    EXPECT_FALSE(DeleteFolder((s / "src").c_str(), forDelete.get(), 1));
    EXPECT_EQ(Listing(s / "src"), source);
  }
  EXPECT_EQ(engine_tasks::StartedWorkerThreads(), startedBefore);
}

// Signalled from another thread once the first copy is there, while the workers copy: the
// walk ends (at its next poll, or, had it finished first, with the copy whole) and leaves
// no thread behind. When it stops is up to the threads; that it stops is checked above.
TEST_F(ParallelWalks, CancelFromAnotherThreadLeavesNoThreadBehind) {
  ScratchFolder s;
  for (int i = 0; i < 300; ++i)
    WriteFileBytes(s / ("src\\d" + std::to_string(i / 30) + "\\f" + std::to_string(i)), "x");
  PoolMode chosen(PoolSettings{4, 0});
  const ScopedObjectHandle cancel = fsutil_test::MakeEvent(TRUE, FALSE);
  std::atomic<bool> walkOver{false};
  std::thread canceller([&] {
    while (!walkOver.load() && !FileExists(s / "dst\\d0\\f0")) std::this_thread::yield();
    SetEvent(cancel.get());
  });
  const bool copied = CopyFolder((s / "src").c_str(), (s / "dst").c_str(), cancel.get(), 1);
  walkOver.store(true);
  canceller.join();
  const std::string source = Listing(s / "src"), target = Listing(s / "dst");
  if (copied) {
    EXPECT_EQ(target, source);
  } else {
    EXPECT_LT(target.size(), source.size());
  }
}

TEST(FilePoolSettings, DefaultsUseTheProcessorsUpToEight) {
  // The rule, for the processors the process may run on (not the machine's): none on one,
  // one a processor up to eight. The test pins its own affinity, so that it sees the rule
  // under taskset and in a container of any size alike.
  const auto rule = [](unsigned processors) {
    return processors <= 1 ? 0u : std::min(processors, 8u);
  };
  const unsigned allowed = testing_support::ProcessorPin::Allowed();
  ASSERT_GT(allowed, 0u);
  EXPECT_EQ(engine_tasks::DefaultPoolSettings().workers, rule(allowed));
  EXPECT_GT(engine_tasks::DefaultPoolSettings().inlineCalls, 0u);
  for (unsigned count : {1u, 2u, 3u, 9u}) {
    if (count > allowed) continue;
    SCOPED_TRACE(count);
    testing_support::ProcessorPin pin(count);
    ASSERT_TRUE(pin.pinned());
    EXPECT_EQ(engine_tasks::DefaultPoolSettings().workers, rule(count));
  }
}

}  // namespace
