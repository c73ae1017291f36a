// CZipper: adding a folder, its own entry and the walk below it. The walk is depth-first and
// pre-order in the order the search delivers names; names that begin with "." are left out.
// A failing item no longer goes unnoticed: the walk goes on with the next one, and the
// folder's result is false.
#include <cstring>

#include "archive/archive_path.h"
#include "archive/entry_name.h"
#include "archive/entry_time.h"
#include "archive/zipper.h"

namespace {

class SearchCloser {
 public:
  explicit SearchCloser(HANDLE search) : search_(search) {}
  ~SearchCloser() { FindClose(search_); }
  SearchCloser(const SearchCloser&) = delete;
  SearchCloser& operator=(const SearchCloser&) = delete;

 private:
  HANDLE search_;
};

}  // namespace

bool CZipper::AddFolder(const char* folderPath, bool flattenPaths, bool omitOwnEntry) {
  if (archiveHandle == nullptr) return false;
  ++info.folderCount;
  char fullFolder[MAX_PATH];
  if (!CopyPathString(fullFolder, folderPath)) return false;
  ResolveSourcePath(fullFolder);
  if (fullFolder[0] == '\0') return false;
  return AddFolderResolved(fullFolder, flattenPaths, omitOwnEntry, nullptr);
}

bool CZipper::AddFolderResolved(const char* fullFolderPath, bool flattenPaths, bool omitOwnEntry,
                                const SourceFacts* facts) {
  if (!omitOwnEntry && !AddFolderEntry(fullFolderPath, flattenPaths, facts)) return false;
  return WalkFolder(fullFolderPath, flattenPaths);
}

bool CZipper::AddFolderEntry(const char* fullFolderPath, bool flattenPaths,
                             const SourceFacts* facts) {
  SourceFacts own = {};
  if (facts != nullptr) {
    own = *facts;
  } else {
    own.attributes = GetFileAttributesA(fullFolderPath);
    own.timeKnown = GetFileLastWriteTime(fullFolderPath, own.localTime, true);
  }
  // An entry for a folder that is not there would carry made-up attributes.
  if (own.attributes == INVALID_FILE_ATTRIBUTES || !(own.attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return false;
  }

  char folder[MAX_PATH];
  strcpy(folder, fullFolderPath);
  const char* last = LastSeparator(folder);
  if (last != nullptr && last[1] == '\0') folder[last - folder] = '\0';  // "C:\w\Main\"
  const char* name = folder;
  if (flattenPaths) {
    name = LastComponent(folder);
  } else {
    if (!PathStartsWith(folder, rootFolder)) return false;
    name = folder + strlen(rootFolder);
  }
  char entryName[MAX_PATH];
  if (!ComposePath(entryName, sizeof entryName, nullptr, name, nullptr, nullptr) ||
      !IsSafeEntryName(entryName)) {
    return false;
  }
  if (!OpenEntry(entryName, own)) return false;
  return zipCloseFileInZip(archiveHandle) == ZIP_OK;
}

bool CZipper::WalkFolder(const char* fullFolderPath, bool flattenPaths) {
  PathParts parts;
  char searchFolder[MAX_PATH];
  char pattern[MAX_PATH];
  if (!SplitPath(fullFolderPath, parts) ||
      !ComposePath(searchFolder, sizeof searchFolder, nullptr, parts.folder, parts.baseName,
                   parts.extension) ||
      !ComposePath(pattern, sizeof pattern, parts.drive, searchFolder, "*", "*")) {
    return false;
  }

  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(pattern, &found);
  if (search == INVALID_HANDLE_VALUE) {
    // A folder that is not there holds nothing; one that cannot be read hides files.
    DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
  }
  SearchCloser closer(search);

  bool ok = true;
  do {
    if (found.cFileName[0] == '.') continue;
    char item[MAX_PATH];
    if (!ComposePath(item, sizeof item, parts.drive, searchFolder, found.cFileName, nullptr)) {
      ok = false;
      continue;
    }
    SourceFacts facts = {};
    facts.attributes = found.dwFileAttributes;
    facts.timeKnown = LocalWriteTime(found.ftLastWriteTime, facts.localTime);
    facts.size = (static_cast<uint64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
    facts.sizeKnown = true;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      ++info.folderCount;
      ok = AddFolderResolved(item, flattenPaths, false, &facts) && ok;
    } else {
      char entryName[MAX_PATH];
      ok = EntryNameFor(item, item, flattenPaths, entryName) &&
           AddFileNamed(item, entryName, &facts) && ok;
    }
  } while (FindNextFileA(search, &found));
  return GetLastError() == ERROR_NO_MORE_FILES && ok;
}
