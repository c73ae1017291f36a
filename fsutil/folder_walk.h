// The entry loop that the folder walks (copy, empty, measure) share: one or two passes of
// ReadFolderEntries (fsutil/folder_entries.h) over a folder, names beginning with "."
// skipped, messages pumped before each entry and the cancel event polled after it.
#pragma once

#include <functional>
#include <string>

#include "platform/win32.h"

namespace fsutil_walk {

// What one level of a walk has come to. A cancel seen by any level is handed up, so that
// an event that resets itself on the wait still stops the whole walk.
struct WalkState {
  bool ok = true;
  bool cancelled = false;
  // The folder holds a name beginning with "." other than "." and "..": left in place,
  // it keeps the folder from being removed.
  bool keptDotName = false;
};

// Only WAIT_OBJECT_0 means cancel; a null handle (WAIT_FAILED) never does.
bool CancelRequested(HANDLE cancelEvent);

bool IsFolder(const WIN32_FIND_DATAA& entry);

// 2 when subfolders are processed and a pattern is given (files matching it first, then
// the subfolders over "*.*"), otherwise 1.
int PassCount(int recurse, const char* pattern);

// Called for each entry not skipped: the pass (0 or 1), the entry's path (the folder as the
// caller gave it, "\", the name) and its find data.
using EntryHandler =
    std::function<void(int pass, const std::string& entryPath, const WIN32_FIND_DATAA& entry)>;

// Runs the passes over folder. The handler records failure in state.ok; the loop of a
// pass goes on while state is not cancelled and, when stopOnFailure, still ok. With
// stopOnFailure, an entry whose path is too long for the system (fsutil/path_limit.h)
// fails the walk instead of reaching the handler.
void WalkPasses(const char* folder, int passCount, const char* pattern, HANDLE cancelEvent,
                int processMessages, bool stopOnFailure, WalkState& state,
                const EntryHandler& handler);

}  // namespace fsutil_walk
