// Files held for a moment by another process. On a Windows build machine a virus scanner,
// the search indexer or a backup agent opens a file that was just written, often sharing
// nothing, for some tens or hundreds of milliseconds; a step that meets such a hold would
// fail for a reason a rerun would not have. Every step that meets a file the run just wrote
// or is about to replace goes through this one policy: a failure that a hold explains is
// tried again after a short wait (10, 20, 40 ... ms, kMostWaitMs in all); any other failure,
// and a hold that outlasts the waits, fails as before, with the last try's error code.
// No wait comes before the first try, so a run that meets no hold takes no longer.
//
// A retry only repeats the same call: it never touches another file than the first try did.
#pragma once

#include "platform/win32.h"

namespace held_files {

constexpr DWORD kFirstWaitMs = 10;
constexpr DWORD kMostWaitMs = 2000;

// The wait before the `retry`th try again (1, 2, ...): the first wait doubled each time,
// the last cut so that all add up to kMostWaitMs; 0 once they do.
DWORD WaitBefore(unsigned retry);

// What a step does to the file a failure names.
enum class Use {
  kOpen,     // opens or reads it
  kReplace,  // takes its name: deletes it, renames over it, replaces its content
};

// Whether `error`, met by `use` of `path`, may be another process holding the file: a
// sharing or lock violation (32, 33); for kReplace also access denied (5) on a file that is
// there and not read-only (a read-only file or a folder refuses for good).
bool MayBeHeld(DWORD error, Use use, const char* path);

// Tries `attempt` (a call returning true on success, the reason for GetLastError otherwise)
// until it succeeds, fails for a reason `mayBeHeld(error)` does not explain, or the waits
// are used up; `wait(ms)` waits between tries. The last try's error stays for GetLastError.
template <class Attempt, class MayBeHeldFn, class WaitFn>
bool TryWhile(Attempt&& attempt, MayBeHeldFn&& mayBeHeld, WaitFn&& wait) {
  for (unsigned retry = 1;; ++retry) {
    if (attempt()) return true;
    const DWORD error = GetLastError();
    const DWORD ms = WaitBefore(retry);
    if (ms == 0 || !mayBeHeld(error)) {
      SetLastError(error);
      return false;
    }
    wait(ms);
  }
}

// The policy for one file: `attempt` on `path` for `use`, waiting with Sleep.
template <class Attempt>
bool TryWhileHeld(Use use, const char* path, Attempt&& attempt) {
  return TryWhile(
      attempt, [&](DWORD error) { return MayBeHeld(error, use, path); },
      [](DWORD ms) { Sleep(ms); });
}

// For a copy: a sharing or lock violation; access denied only where the copy replaces a
// target it may replace (a file there, neither read-only, hidden nor system: CREATE_ALWAYS
// refuses those for good) from a source that is no folder.
bool CopyMayBeHeld(DWORD error, const char* from, const char* to, BOOL failIfExists);

// The steps' file calls with the policy, each as the Win32 call it makes.
// CreateFileA, for a file that must exist or is made (a hold is met on existing ones).
HANDLE Open(const char* path, DWORD access, DWORD share, DWORD disposition, DWORD attributes);
// CopyFileA: a hold on the source or on a target it replaces.
bool Copy(const char* from, const char* to, BOOL failIfExists);
// DeleteFileA.
bool Delete(const char* path);
// RemoveDirectoryA: a folder is held like a file (open without sharing for deletion).
bool RemoveFolder(const char* path);

}  // namespace held_files
