// The one reader of a folder's entries: FindFirstFileA and FindNextFileA over a search
// pattern, entries in the order the search delivers them, the search closed on every way
// out. Every folder walk of the tool (copy, empty, size, the archive's listing, the
// clearing of read-only attributes) reads its folders through it.
#pragma once

#include <functional>

#include "platform/win32.h"

// The names a reading passes over without showing them to its visitor.
enum class SkippedNames {
  kDotNames,       // every name that begins with "." ("." and ".." among them)
  kSelfAndParent,  // "." and ".." alone
  kNone,           // none: the visitor sees "." and ".." too
};

// How a reading ended. A search that ran out of entries (ERROR_NO_MORE_FILES) is told
// apart from one that could not read on, which may have hidden entries.
enum class FolderRead {
  kAllRead,
  kStopped,     // the visitor asked for no more
  kNotOpened,   // FindFirstFileA failed, and left its error for GetLastError
  kReadFailed,  // FindNextFileA failed otherwise, and left its error for GetLastError
};

// Called for each entry not skipped; false reads no further entry.
using FolderEntryVisitor = std::function<bool(const WIN32_FIND_DATAA& entry)>;

// searchPattern: a folder, "\" and a pattern, as FindFirstFileA takes it ("C:\w\*.*").
FolderRead ReadFolderEntries(const char* searchPattern, SkippedNames skipped,
                             const FolderEntryVisitor& visit);

// A name that begins with ".": the walks never copy, delete, count or archive one.
inline bool IsDotName(const char* name) { return name[0] == '.'; }
// "." or "..": the folder itself and its parent.
inline bool IsSelfOrParent(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}
