// CZipper: adding a folder, its own entry, and reading one folder for the walk below it
// (archive/zipper_walk.cpp). Names that begin with "." are left out.
#include <cstring>
#include <string>

#include "archive/archive_path.h"
#include "archive/entry_name.h"
#include "archive/entry_time.h"
#include "archive/file_last_write_time.h"
#include "archive/zipper.h"
#include "archive/zipper_state.h"
#include "fsutil/folder_entries.h"
#include "platform/services/last_failure.h"

bool CZipper::AddFolder(const char* folderPath, bool flattenPaths, bool omitOwnEntry) {
  if (state->archiveHandle == nullptr) return false;
  ++state->info.folderCount;
  char fullFolder[MAX_PATH];
  if (CopyPathString(fullFolder, folderPath)) ResolveSourcePath(fullFolder);
  if (fullFolder[0] == '\0') {
    last_failure::Note("cannot add", folderPath ? folderPath : "", ERROR_FILENAME_EXCED_RANGE);
    return false;
  }
  if (!omitOwnEntry && !AddFolderEntry(fullFolder, flattenPaths, nullptr)) return false;
  return WalkFolder(fullFolder, flattenPaths);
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
  char entryName[MAX_PATH];
  return FolderEntryName(fullFolderPath, flattenPaths, own, entryName) &&
         WriteFolderEntry(entryName, own);
}

bool CZipper::FolderEntryName(const char* fullFolderPath, bool flattenPaths,
                              const SourceFacts& facts, char* entryName) const {
  // An entry for a folder that is not there would carry made-up attributes.
  if (facts.attributes == INVALID_FILE_ATTRIBUTES ||
      !(facts.attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    SetLastError(ERROR_DIRECTORY);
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
    if (!PathStartsWith(folder, state->rootFolder)) {
      SetLastError(ERROR_BAD_PATHNAME);
      return false;
    }
    name = folder + strlen(state->rootFolder);
  }
  if (!ComposePath(entryName, MAX_PATH, nullptr, name, nullptr, nullptr)) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return false;
  }
  return IsWritableEntryName(entryName);
}

bool CZipper::WriteFolderEntry(const char* entryName, const SourceFacts& facts) {
  if (!OpenRawEntry(entryName, facts)) return false;
  // The data of an empty deflate stream: one final fixed-Huffman block holding only its
  // end code, as zlib ends an entry without data.
  static const unsigned char kEmptyStream[] = {0x03, 0x00};
  bool written =
      zipWriteInFileInZip(state->archiveHandle, kEmptyStream, sizeof kEmptyStream) == ZIP_OK;
  bool closed = zipCloseFileInZipRaw(state->archiveHandle, 0, 0) == ZIP_OK;
  return written && closed;
}

bool CZipper::ListFolder(const char* fullFolderPath, std::vector<ListedItem>& items) const {
  items.clear();
  PathParts parts;
  char searchFolder[MAX_PATH];
  char pattern[MAX_PATH];
  if (!SplitPath(fullFolderPath, parts) ||
      !ComposePath(searchFolder, sizeof searchFolder, nullptr, parts.folder, parts.baseName,
                   parts.extension) ||
      !ComposePath(pattern, sizeof pattern, parts.drive, searchFolder, "*", "*")) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return false;
  }

  const FolderRead read =
      ReadFolderEntries(pattern, SkippedNames::kDotNames, [&](const WIN32_FIND_DATAA& found) {
        ListedItem listed;
        char item[MAX_PATH];
        listed.pathTooLong =
            !ComposePath(item, sizeof item, parts.drive, searchFolder, found.cFileName, nullptr);
        // The whole path all the same, for the failure note that names it.
        listed.path = listed.pathTooLong ? std::string(fullFolderPath) + "\\" + found.cFileName
                                         : std::string(item);
        SourceFacts& facts = listed.facts;
        facts = SourceFacts{};
        facts.attributes = found.dwFileAttributes;
        facts.timeKnown = LocalWriteTime(found.ftLastWriteTime, facts.localTime);
        facts.size = (static_cast<uint64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
        facts.sizeKnown = true;
        items.push_back(std::move(listed));
        return true;
      });
  if (read == FolderRead::kNotOpened) {
    // A folder that is not there holds nothing; one that cannot be read hides files.
    DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return true;
    SetLastError(error);
    return false;
  }
  return read == FolderRead::kAllRead;
}
