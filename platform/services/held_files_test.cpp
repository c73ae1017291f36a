// The waits for a file another process holds a moment, in both builds: which failures are
// waited out, how long, and the file calls of the run's steps meeting a real hold (a handle
// that shares nothing, as a scanner's, let go by a thread of its own).
#include "platform/services/held_files.h"

#include <gtest/gtest.h>

#include <functional>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/scoped_win32.h"
#include "platform/services/atomic_replace.h"
#include "platform/services/source_file.h"
#include "platform/services/update_test_util.h"
#include "tests/support/test_support.h"

namespace {

using held_files::Use;
using testing_support::ReadFileBytes;
using testing_support::ScratchFolder;
using testing_support::WriteFileBytes;

TEST(HeldFiles, TheWaitsDoubleFromTenMsAndAddUpToTwoSeconds) {
  std::vector<DWORD> waits;
  for (unsigned retry = 1; held_files::WaitBefore(retry) != 0; ++retry) {
    waits.push_back(held_files::WaitBefore(retry));
  }
  EXPECT_EQ(waits, (std::vector<DWORD>{10, 20, 40, 80, 160, 320, 640, 730}));
  EXPECT_EQ(std::accumulate(waits.begin(), waits.end(), 0ul), 2000ul);
  EXPECT_EQ(held_files::WaitBefore(100), 0u);
}

// Each try, the error it leaves, and the waits between them, without waiting.
struct Tries {
  std::vector<DWORD> errors;  // of the tries that fail, in order; the next try succeeds
  std::vector<DWORD> waited;
  size_t made = 0;

  bool Run(const std::function<bool(DWORD)>& mayBeHeld) {
    return held_files::TryWhile(
        [&] {
          if (made++ < errors.size()) {
            SetLastError(errors[made - 1]);
            return false;
          }
          return true;
        },
        mayBeHeld, [&](DWORD ms) { waited.push_back(ms); });
  }
};

bool AnyHold(DWORD error) { return error == ERROR_SHARING_VIOLATION; }

TEST(HeldFiles, OnlyAHoldIsTriedAgainAndNothingWaitsBeforeTheFirstTry) {
  Tries first;
  EXPECT_TRUE(first.Run(AnyHold));
  EXPECT_EQ(first.made, 1u);
  EXPECT_TRUE(first.waited.empty());

  Tries brief;
  brief.errors = {32, 32, 32};
  EXPECT_TRUE(brief.Run(AnyHold));
  EXPECT_EQ(brief.made, 4u);
  EXPECT_EQ(brief.waited, (std::vector<DWORD>{10, 20, 40}));

  Tries other;
  other.errors = {32, ERROR_FILE_NOT_FOUND};
  EXPECT_FALSE(other.Run(AnyHold));
  EXPECT_EQ(other.made, 2u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

  Tries outlasting;
  outlasting.errors.assign(100, ERROR_SHARING_VIOLATION);
  EXPECT_FALSE(outlasting.Run(AnyHold));
  EXPECT_EQ(outlasting.made, 9u);  // the first try and one after each of the eight waits
  EXPECT_EQ(std::accumulate(outlasting.waited.begin(), outlasting.waited.end(), 0ul), 2000ul);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
}

TEST(HeldFiles, AccessDeniedIsAHoldOnlyWhereAReplaceMeetsAPlainFile) {
  ScratchFolder scratch("held");
  const std::string plain = scratch / "plain.txt", readOnly = scratch / "ro.txt",
                    hidden = scratch / "hidden.txt", folder = scratch / "folder",
                    missing = scratch / "missing.txt";
  WriteFileBytes(plain, "x");
  WriteFileBytes(readOnly, "x");
  testing_support::SetReadOnly(readOnly, true);
  WriteFileBytes(hidden, "x");
  ASSERT_TRUE(SetFileAttributesA(hidden.c_str(), FILE_ATTRIBUTE_HIDDEN));
  testing_support::MakeFolders(folder);
  struct Case {
    DWORD error;
    Use use;
    const std::string& path;
    bool held;      // MayBeHeld
    bool copyHeld;  // CopyMayBeHeld, plain.txt copied over the path
  } cases[] = {
      {ERROR_SHARING_VIOLATION, Use::kOpen, plain, true, true},
      {ERROR_LOCK_VIOLATION, Use::kOpen, missing, true, true},
      {ERROR_ACCESS_DENIED, Use::kOpen, plain, false, true},
      {ERROR_ACCESS_DENIED, Use::kReplace, plain, true, true},
      {ERROR_ACCESS_DENIED, Use::kReplace, hidden, true, false},
      {ERROR_ACCESS_DENIED, Use::kReplace, readOnly, false, false},
      {ERROR_ACCESS_DENIED, Use::kReplace, folder, false, false},
      {ERROR_ACCESS_DENIED, Use::kReplace, missing, false, false},
      {ERROR_FILE_NOT_FOUND, Use::kReplace, plain, false, false},
      {ERROR_DISK_FULL, Use::kReplace, plain, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(held_files::MayBeHeld(c.error, c.use, c.path.c_str()), c.held)
        << c.error << " " << c.path;
    EXPECT_EQ(held_files::CopyMayBeHeld(c.error, plain.c_str(), c.path.c_str(), FALSE), c.copyHeld)
        << c.error << " " << c.path;
  }
  // From a folder, or where the copy may not replace at all, access denied is for good.
  EXPECT_FALSE(
      held_files::CopyMayBeHeld(ERROR_ACCESS_DENIED, folder.c_str(), plain.c_str(), FALSE));
  EXPECT_FALSE(held_files::CopyMayBeHeld(ERROR_ACCESS_DENIED, plain.c_str(), plain.c_str(), TRUE));
  testing_support::SetReadOnly(readOnly, false);
  SetFileAttributesA(hidden.c_str(), FILE_ATTRIBUTE_NORMAL);
}

// A handle on `path` that shares nothing; let go after `ms` by a thread of its own, or
// when the object goes (kThroughout).
class Hold {
 public:
  static constexpr DWORD kThroughout = 0;
  Hold(const std::string& path, DWORD ms)
      : handle_(CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr)) {
    if (ms != kThroughout) {
      letGo_ = std::thread([this, ms] {
        Sleep(ms);
        handle_.reset();
      });
    }
  }
  ~Hold() {
    if (letGo_.joinable()) letGo_.join();
  }
  bool held() const { return handle_.valid(); }

 private:
  ScopedFileHandle handle_;
  std::thread letGo_;
};

// The calls of the run's steps on a file "held.bin" ("old") beside "other.bin" ("new").
struct Call {
  const char* what;
  std::function<bool(const std::string& held, const std::string& other)> call;
  DWORD heldError;        // when the hold outlasts the waits
  const char* heldAfter;  // the content of held.bin once the call succeeded
};

std::vector<Call> StepCalls() {
  return {
      {"open to read",
       [](const std::string& held, const std::string&) {
         return ScopedFileHandle(held_files::Open(held.c_str(), GENERIC_READ, 0, OPEN_EXISTING,
                                                  FILE_ATTRIBUTE_READONLY))
             .valid();
       },
       ERROR_SHARING_VIOLATION, "old"},
      {"copy from",
       [](const std::string& held, const std::string& other) {
         return held_files::Copy(held.c_str(), other.c_str(), FALSE) &&
                ReadFileBytes(other) == "old";
       },
       ERROR_SHARING_VIOLATION, "old"},
      {"copy over",
       [](const std::string& held, const std::string& other) {
         return held_files::Copy(other.c_str(), held.c_str(), FALSE);
       },
       ERROR_SHARING_VIOLATION, "new"},
      {"delete",
       [](const std::string& held, const std::string&) {
         return held_files::Delete(held.c_str()) && !testing_support::FileExists(held);
       },
       ERROR_SHARING_VIOLATION, nullptr},
      {"read whole",
       [](const std::string& held, const std::string&) {
         SourceFile file;
         return file.Open(held.c_str(), false) && file.size() == 3;
       },
       ERROR_SHARING_VIOLATION, "old"},
      {"read for an update",
       [](const std::string& held, const std::string&) {
         SourceFile file;
         return file.Open(held.c_str(), true) && file.size() == 3;
       },
       ERROR_SHARING_VIOLATION, "old"},
      {"rename over",
       [](const std::string& held, const std::string&) {
         return ReplaceImageFileAtomically(held.c_str(), update_test::Content("new"));
       },
       ERROR_ACCESS_DENIED, "new"},
  };
}

TEST(HeldFiles, EachStepsCallRidesOutAHoldOf300Ms) {
  for (const Call& c : StepCalls()) {
    ScratchFolder scratch("held");
    const std::string held = scratch / "held.bin", other = scratch / "other.bin";
    WriteFileBytes(held, "old");
    WriteFileBytes(other, "new");
    Hold hold(held, 300);
    ASSERT_TRUE(hold.held()) << c.what;
    EXPECT_TRUE(c.call(held, other)) << c.what << ": " << GetLastError();
    if (c.heldAfter != nullptr) {
      EXPECT_EQ(ReadFileBytes(held), c.heldAfter) << c.what;
    }
  }
}

TEST(HeldFiles, AHoldPastTheWaitsFailsWithItsCodeAndChangesNothing) {
  for (const Call& c : StepCalls()) {
    ScratchFolder scratch("held");
    const std::string held = scratch / "held.bin", other = scratch / "other.bin";
    WriteFileBytes(held, "old");
    WriteFileBytes(other, "new");
    {
      Hold hold(held, Hold::kThroughout);
      ASSERT_TRUE(hold.held()) << c.what;
      SetLastError(0);
      EXPECT_FALSE(c.call(held, other)) << c.what;
      EXPECT_EQ(GetLastError(), c.heldError) << c.what;
    }
    EXPECT_EQ(ReadFileBytes(held), "old") << c.what;
    EXPECT_EQ(update_test::NamesIn(scratch.path()),
              (std::set<std::string>{"held.bin", "other.bin"}))
        << c.what;
  }
}

}  // namespace
