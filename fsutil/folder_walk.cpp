#include "fsutil/folder_walk.h"

#include "fsutil/folder_entries.h"
#include "fsutil/folder_tree.h"
#include "fsutil/path_limit.h"

namespace fsutil_walk {

namespace {

bool HasText(const char* text) { return text != nullptr && text[0] != '\0'; }

std::string SearchPattern(const char* folder, int pass, const char* pattern) {
  std::string searchPattern = folder;
  AddTrailingBackslash(searchPattern);
  searchPattern += pass == 0 && HasText(pattern) ? pattern : "*.*";
  return searchPattern;
}

}  // namespace

bool CancelRequested(HANDLE cancelEvent) {
  // The poll follows every entry, a failed one too; a null handle fails the wait and would
  // leave its own error where the caller looks for the failed step's.
  const DWORD kept = GetLastError();
  const bool cancelled = WaitForSingleObject(cancelEvent, 0) == WAIT_OBJECT_0;
  SetLastError(kept);
  return cancelled;
}

bool IsFolder(const WIN32_FIND_DATAA& entry) {
  return (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

int PassCount(int recurse, const char* pattern) { return recurse != 0 && HasText(pattern) ? 2 : 1; }

void WalkPasses(const char* folder, int passCount, const char* pattern, HANDLE cancelEvent,
                int processMessages, bool stopOnFailure, WalkState& state,
                const EntryHandler& handler) {
  const std::string prefix = std::string(folder) + "\\";
  for (int pass = 0; pass < passCount; ++pass) {
    // Every entry, "." and ".." too, gets its pump and its poll.
    const auto step = [&](const WIN32_FIND_DATAA& entry) {
      if (processMessages != 0) PumpMessages();
      if (!IsDotName(entry.cFileName)) {
        std::string entryPath = prefix + entry.cFileName;
        // An entry whose path the system cannot hold fails the walks that act on it;
        // the measuring walk needs no path for a file.
        if (!stopOnFailure || fsutil_path::FitsPathBuffer(entryPath)) {
          handler(pass, entryPath, entry);
        } else {
          state.ok = false;
        }
      } else if (!IsSelfOrParent(entry.cFileName)) {
        state.keptDotName = true;
      }
      if (CancelRequested(cancelEvent)) state.cancelled = true;
      return !state.cancelled && (state.ok || !stopOnFailure);
    };
    // A search pattern too long for the system's buffers finds nothing, as a failed
    // FindFirstFileA does; a search that fails on its way ends like one that ran out.
    const std::string searchPattern = SearchPattern(folder, pass, pattern);
    if (fsutil_path::FitsPathBuffer(searchPattern)) {
      ReadFolderEntries(searchPattern.c_str(), SkippedNames::kNone, step);
    }
    if (state.cancelled || !state.ok) return;
  }
}

}  // namespace fsutil_walk
