// CZipper: opening and closing the archive, the counters, resolving source paths.
#include "archive/zipper.h"

#include <cstring>

#include "archive/archive_path.h"
#include "archive/zipper_state.h"
#include "engine/deflate_engine.h"
#include "platform/services/last_failure.h"
#include "platform/services/zip_io.h"

namespace {

// A path whose full form does not fit the MAX_PATH buffers, noted for the caller.
bool RefusePath(const char* action, const char* path) {
  last_failure::Note(action, path, ERROR_FILENAME_EXCED_RANGE);
  return false;
}

}  // namespace

CZipper::CZipper(const char* archivePath, const char* rootFolderPath, bool append)
    : state(std::make_unique<State>()) {
  if (archivePath != nullptr) OpenArchive(archivePath, rootFolderPath, append);
}

CZipper::~CZipper() { CloseArchive(); }

bool CZipper::OpenArchive(const char* archivePath, const char* rootFolderPath, bool append) {
  if (state->archiveHandle != nullptr) zipClose(state->archiveHandle, nullptr);
  state->archiveHandle = nullptr;
  state->rootFolder[0] = '\0';
  state->info = ZipperInfo{};
  state->entryCount = 0;

  char fullArchive[MAX_PATH];
  if (archivePath == nullptr) return false;
  if (!GetFullPath(archivePath, fullArchive)) return RefusePath("cannot create", archivePath);

  // The root folder is worked out before the file is created, so that a root that cannot
  // be formed leaves nothing behind.
  char root[MAX_PATH + 1] = {};
  char baseName[MAX_PATH] = {};
  if (rootFolderPath == nullptr) {
    PathParts parts;
    SplitPath(fullArchive, parts);
    if (!ComposePath(root, sizeof root, parts.drive, parts.folder, "", nullptr)) {
      return RefusePath("cannot archive below the folder of", fullArchive);
    }
    strcpy(baseName, parts.baseName);
  } else if (rootFolderPath[0] != '\0') {
    char fullRoot[MAX_PATH];
    if (!GetFullPath(rootFolderPath, fullRoot) ||
        !ComposePath(root, sizeof root, nullptr, fullRoot, "", nullptr)) {
      return RefusePath("cannot archive below", rootFolderPath);
    }
  }

  if (append && GetFileAttributesA(fullArchive) == INVALID_FILE_ATTRIBUTES) append = false;
  zlib_filefunc_def io;
  FillZipFileFunctions(&io);
  zipFile handle = zipOpen2(fullArchive, append ? APPEND_STATUS_CREATEAFTER : APPEND_STATUS_CREATE,
                            nullptr, &io);
  if (handle == nullptr) {
    last_failure::NoteLastError("cannot create", fullArchive);
    return false;
  }

  state->archiveHandle = handle;
  strcpy(state->rootFolder, root);
  strcpy(state->sourceBaseName, baseName);
  return true;
}

bool CZipper::CloseArchive() {
  bool ok = true;
  if (state->archiveHandle != nullptr) ok = zipClose(state->archiveHandle, nullptr) == ZIP_OK;
  state->archiveHandle = nullptr;
  state->rootFolder[0] = '\0';
  state->info = ZipperInfo{};
  state->entryCount = 0;
  return ok;
}

void CZipper::GetInfo(ZipperInfo& out) const { out = state->info; }

void CZipper::ResolveSourcePath(char* path) const {
  if (IsRelativePath(path)) {
    ComposePath(path, MAX_PATH, nullptr, state->rootFolder, state->sourceBaseName, nullptr);
    return;
  }
  bool driveLess = (path[0] == '\\' || path[0] == '/') && !(path[1] == '\\' || path[1] == '/');
  if (driveLess) {
    // "\w\Main" is a full path without its drive; giving it the drive keeps it from
    // passing for relative again at every level of a folder walk.
    char full[MAX_PATH];
    if (GetFullPath(path, full)) {
      strcpy(path, full);
    } else {
      path[0] = '\0';
    }
  }
}

bool CZipper::ArchivePathFor(const char* path, char* archivePath) {
  PathParts parts;
  if (!SplitPath(path, parts)) return false;
  return ComposePath(archivePath, MAX_PATH, parts.drive, parts.folder, parts.baseName, "zip");
}
