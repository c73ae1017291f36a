// CZipper's one-call operations. Each writes "<path without extension>.zip". The archive is
// complete only when every add and the close succeeded; otherwise it is removed, so that no
// archive that misses files is left for the caller to pick up.
#include "archive/archive_path.h"
#include "archive/zipper.h"
#include "platform/services/last_failure.h"

namespace {

// Finishes the archive; on failure removes it. A failed add has noted why already; a
// close that fails after good adds could not write the end of the archive.
bool Finish(CZipper& zipper, const char* archivePath, bool added) {
  const bool closed = zipper.CloseArchive();
  if (!closed && added) last_failure::NoteLastError("cannot finish", archivePath);
  bool ok = closed && added;
  if (!ok) {
    char fullArchive[MAX_PATH];
    if (GetFullPath(archivePath, fullArchive)) DeleteFileA(fullArchive);
  }
  return ok;
}

}  // namespace

bool CZipper::ZipSingleFile(const char* filePath) {
  // The file goes in by its full path: a relative one would resolve to the archive's
  // base name instead (a.txt to a).
  char archivePath[MAX_PATH];
  char fullFile[MAX_PATH];
  if (!ArchivePathFor(filePath, archivePath) || !GetFullPath(filePath, fullFile)) return false;
  CZipper zipper;
  if (!zipper.OpenArchive(archivePath, nullptr, false)) return false;
  return Finish(zipper, archivePath, zipper.AddFile(fullFile, false));
}

bool CZipper::ZipFolderWhole(const char* folderPath, bool flattenPaths) {
  // By its full path too: a relative "pkg.old" would resolve to "pkg", the archive's base name.
  char archivePath[MAX_PATH];
  char fullFolder[MAX_PATH];
  if (!ArchivePathFor(folderPath, archivePath) || !GetFullPath(folderPath, fullFolder)) {
    return false;
  }
  CZipper zipper;
  if (!zipper.OpenArchive(archivePath, nullptr, false)) return false;
  return Finish(zipper, archivePath, zipper.AddFolder(fullFolder, flattenPaths, false));
}

bool CZipper::ZipFolderContents(const char* folderPath, bool flattenPaths) {
  char archivePath[MAX_PATH];
  if (!ArchivePathFor(folderPath, archivePath)) {
    last_failure::Note("cannot name the archive of", folderPath ? folderPath : "",
                       ERROR_FILENAME_EXCED_RANGE);
    return false;
  }
  CZipper zipper;
  if (!zipper.OpenArchive(archivePath, folderPath, false)) return false;
  return Finish(zipper, archivePath, zipper.AddFolder(folderPath, flattenPaths, true));
}
