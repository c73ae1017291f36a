// CUnzipper: writing entries out. An entry is extracted only when its name stays inside the
// target folder and all of its data arrived intact; a file whose data failed is removed
// again, so that nothing damaged is left under the entry's name.
#include <cstring>

#include "archive/archive_path.h"
#include "archive/entry_name.h"
#include "archive/unzipper.h"

namespace {

constexpr int kReadBufferBytes = 2048;
// Win32 codes for what minizip reports (ERROR_INVALID_DATA, ERROR_CRC).
constexpr DWORD kErrorInvalidData = 13;
constexpr DWORD kErrorCrc = 23;

DWORD ErrorFromUnzip(int result) { return result == UNZ_CRCERROR ? kErrorCrc : kErrorInvalidData; }

}  // namespace

bool CUnzipper::WriteFileEntry(const char* outputPath, const UnzipEntryInfo& info) {
  if (info.flags & 1) {  // encrypted: no password is ever given
    SetLastError(ERROR_NOT_SUPPORTED);
    return false;
  }
  // Windows never replaces a read-only file; say so here too, where the process may be
  // allowed to write anyway (an administrator's, or root's, file access).
  DWORD existing = GetFileAttributesA(outputPath);
  if (existing != INVALID_FILE_ATTRIBUTES && (existing & FILE_ATTRIBUTE_READONLY)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  HANDLE output = CreateFileA(outputPath, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (output == INVALID_HANDLE_VALUE) return false;

  DWORD error = ERROR_SUCCESS;
  int opened = unzOpenCurrentFile(archiveHandle);
  uint64_t total = 0;
  if (opened != UNZ_OK) {
    error = ErrorFromUnzip(opened);
  } else {
    unsigned char buffer[kReadBufferBytes];
    for (;;) {
      int got = unzReadCurrentFile(archiveHandle, buffer, kReadBufferBytes);
      if (got < 0) {
        error = ErrorFromUnzip(got);
        break;
      }
      if (got == 0) break;
      DWORD written = 0;
      if (!WriteFile(output, buffer, static_cast<DWORD>(got), &written, nullptr) ||
          written != static_cast<DWORD>(got)) {
        error = GetLastError() != ERROR_SUCCESS ? GetLastError() : ERROR_DISK_FULL;
        break;
      }
      total += static_cast<uint64_t>(got);
    }
  }
  if (!CloseHandle(output) && error == ERROR_SUCCESS) error = GetLastError();
  if (opened == UNZ_OK) {
    // The CRC is checked when the entry is closed.
    int closed = unzCloseCurrentFile(archiveHandle);
    if (closed != UNZ_OK && error == ERROR_SUCCESS) error = ErrorFromUnzip(closed);
  }
  if (error == ERROR_SUCCESS && total != info.uncompressedSize) error = ERROR_HANDLE_EOF;
  if (error != ERROR_SUCCESS) {
    DeleteFileA(outputPath);
    SetLastError(error);
    return false;
  }
  SetFileTimeFromDos(outputPath, info.dosDateTime);
  return true;
}

bool CUnzipper::ExtractCurrent(const char* folder, bool flattenPaths) {
  // Each failure below leaves its own code, so a stale ERROR_ALREADY_EXISTS (a successful
  // CREATE_ALWAYS leaves one) never lets ExtractAll pass a damaged entry over.
  SetLastError(ERROR_SUCCESS);
  if (archiveHandle == nullptr) return false;
  const char* target = folder != nullptr ? folder : outputFolder;
  if (!EnsureFolderPath(target)) return false;
  UnzipEntryInfo info;
  uint32_t nameLength = 0;
  if (!ReadEntryInfo(info, &nameLength)) {
    SetLastError(kErrorInvalidData);
    return false;
  }
  // A name cut short by the buffer, or one with a NUL inside, is not the stored name.
  if (nameLength >= MAX_PATH || strlen(info.entryName) != nameLength) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return false;
  }
  if (!IsSafeEntryName(info.entryName)) {
    SetLastError(ERROR_INVALID_NAME);
    return false;
  }
  char outputPath[MAX_PATH];
  if (info.folderEntry) {
    if (!ComposePath(outputPath, sizeof outputPath, nullptr, target, info.entryName, nullptr)) {
      SetLastError(ERROR_FILENAME_EXCED_RANGE);
      return false;
    }
    return EnsureFolderPath(outputPath);
  }
  const char* bareName = LastComponent(info.entryName);
  if (bareName[0] == '\0') {  // a file entry named like a folder
    SetLastError(ERROR_INVALID_NAME);
    return false;
  }
  const char* name = flattenPaths ? bareName : info.entryName;
  if (!ComposePath(outputPath, sizeof outputPath, nullptr, target, name, nullptr)) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return false;
  }
  if (!EnsureParentFolder(outputPath)) return false;
  return WriteFileEntry(outputPath, info);
}

bool CUnzipper::ExtractEntry(int32_t index, const char* folder, bool flattenPaths) {
  if (archiveHandle == nullptr) return false;
  const char* target = folder != nullptr ? folder : outputFolder;
  if (!GoToEntry(index)) return false;
  return ExtractCurrent(target, flattenPaths);
}

bool CUnzipper::ExtractAll(const char* folder, bool flattenPaths) {
  if (archiveHandle == nullptr) return false;
  if (folder != nullptr && folder[0] != '\0' && folder != outputFolder &&
      !CopyPathString(outputFolder, folder)) {
    return false;
  }
  unz_global_info global;
  if (unzGetGlobalInfo(archiveHandle, &global) != UNZ_OK || global.number_entry == 0) {
    return false;
  }
  if (!GoToFirstEntry(nullptr)) return false;
  // The end record counts in 16 bits; 0xFFFF may stand for more entries, so then the walk
  // goes on to the end of the central directory, as minizip's own walk does.
  bool countUnreliable = global.number_entry == 0xFFFF;
  for (uLong done = 1;; ++done) {
    if (!ExtractCurrent(folder, flattenPaths) && GetLastError() != ERROR_ALREADY_EXISTS) {
      return false;
    }
    // Only the end of the list ends the walk: a damaged record would hide the entries after it.
    int next = unzGoToNextFile(archiveHandle);
    if (next == UNZ_END_OF_LIST_OF_FILE) return done == global.number_entry;
    if (next != UNZ_OK) return countUnreliable && done >= global.number_entry;
  }
}

bool CUnzipper::ExtractAllToOutput(bool flattenPaths) {
  if (archiveHandle == nullptr) return false;
  return ExtractAll(outputFolder, flattenPaths);
}

bool CUnzipper::ExtractArchive(const char* archivePath, const char* folder, bool flattenPaths) {
  CUnzipper unzipper;
  if (!unzipper.OpenArchive(archivePath)) return false;
  bool ok = unzipper.ExtractAll(folder, flattenPaths);
  unzipper.CloseArchive();
  return ok;
}
