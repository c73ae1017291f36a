#include "fsutil/folder_entries.h"

#include "platform/base/scoped_win32.h"

namespace {

bool Skips(SkippedNames skipped, const char* name) {
  switch (skipped) {
    case SkippedNames::kDotNames:
      return IsDotName(name);
    case SkippedNames::kSelfAndParent:
      return IsSelfOrParent(name);
    case SkippedNames::kNone:
      break;
  }
  return false;
}

}  // namespace

FolderRead ReadFolderEntries(const char* searchPattern, SkippedNames skipped,
                             const FolderEntryVisitor& visit) {
  WIN32_FIND_DATAA entry;
  ScopedSearchHandle search(FindFirstFileA(searchPattern, &entry));
  if (!search) return FolderRead::kNotOpened;
  do {
    if (!Skips(skipped, entry.cFileName) && !visit(entry)) return FolderRead::kStopped;
  } while (FindNextFileA(search.get(), &entry));
  return GetLastError() == ERROR_NO_MORE_FILES ? FolderRead::kAllRead : FolderRead::kReadFailed;
}
