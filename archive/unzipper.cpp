// CUnzipper: opening and closing, the entry count, entry information and moving between
// entries.
#include "archive/unzipper.h"

#include <cstring>

#include "archive/archive_path.h"
#include "platform/zip_io.h"

CUnzipper::CUnzipper(const char* archivePath) {
  if (archivePath != nullptr) OpenArchive(archivePath);
}

CUnzipper::~CUnzipper() { CloseArchive(); }

bool CUnzipper::OpenArchive(const char* archivePath) {
  CloseArchive();
  char fullPath[MAX_PATH];
  if (archivePath == nullptr || !GetFullPath(archivePath, fullPath)) return false;
  zlib_filefunc_def io;
  FillZipFileFunctions(&io);
  unzFile handle = unzOpen2(fullPath, &io);
  if (handle == nullptr) return false;
  PathParts parts;
  SplitPath(fullPath, parts);
  if (!ComposePath(outputFolder, sizeof outputFolder, parts.drive, parts.folder, "", nullptr)) {
    unzClose(handle);
    return false;
  }
  archiveHandle = handle;
  return true;
}

bool CUnzipper::CloseArchive() {
  if (archiveHandle == nullptr) return false;
  unzCloseCurrentFile(archiveHandle);
  bool ok = unzClose(archiveHandle) == UNZ_OK;
  archiveHandle = nullptr;
  outputFolder[0] = '\0';
  return ok;
}

int32_t CUnzipper::GetEntryCount() const {
  if (archiveHandle == nullptr) return 0;
  unz_global_info global;
  if (unzGetGlobalInfo(archiveHandle, &global) != UNZ_OK) return 0;
  return static_cast<int32_t>(global.number_entry);
}

bool CUnzipper::SetOutputFolder(const char* folder) {
  if (folder == nullptr) return false;
  DWORD attributes = GetFileAttributesA(folder);
  if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return false;
  }
  if (!CopyPathString(outputFolder, folder)) return false;
  return EnsureFolderPath(folder);
}

bool CUnzipper::ReadEntryInfo(UnzipEntryInfo& info, uint32_t* nameLength) const {
  info = UnzipEntryInfo{};
  if (archiveHandle == nullptr) return false;
  unz_file_info stored;
  if (unzGetCurrentFileInfo(archiveHandle, &stored, info.entryName, MAX_PATH, nullptr, 0,
                            info.entryComment, sizeof info.entryComment - 1) != UNZ_OK) {
    info = UnzipEntryInfo{};
    return false;
  }
  info.entryName[MAX_PATH] = '\0';
  info.entryComment[sizeof info.entryComment - 1] = '\0';
  info.versionMadeBy = static_cast<uint32_t>(stored.version);
  info.versionNeeded = static_cast<uint32_t>(stored.version_needed);
  info.flags = static_cast<uint32_t>(stored.flag);
  info.method = static_cast<uint32_t>(stored.compression_method);
  info.dosDateTime = static_cast<uint32_t>(stored.dosDate);
  info.crc = static_cast<uint32_t>(stored.crc);
  info.compressedSize = static_cast<uint32_t>(stored.compressed_size);
  info.uncompressedSize = static_cast<uint32_t>(stored.uncompressed_size);
  info.internalAttributes = static_cast<uint32_t>(stored.internal_fa);
  info.externalAttributes = static_cast<uint32_t>(stored.external_fa);
  // "/" (0x2F) is never the trail byte of a double-byte character, so a byte scan is safe.
  for (char* p = info.entryName; *p; ++p) {
    if (*p == '/') *p = '\\';
  }
  info.folderEntry = (info.externalAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  if (nameLength != nullptr) *nameLength = static_cast<uint32_t>(stored.size_filename);
  return true;
}

bool CUnzipper::GetEntryInfo(UnzipEntryInfo& info) const { return ReadEntryInfo(info, nullptr); }

bool CUnzipper::GetEntryInfo(int32_t index, UnzipEntryInfo& info) {
  info = UnzipEntryInfo{};
  if (archiveHandle == nullptr || !GoToEntry(index)) return false;
  return GetEntryInfo(info);
}

bool CUnzipper::GoToEntry(int32_t index) {
  if (archiveHandle == nullptr || index < 0 || index >= GetEntryCount()) return false;
  GoToFirstEntry(nullptr);
  for (int32_t i = 0; i < index; ++i) {
    if (!GoToNextEntry(nullptr)) return false;
  }
  return true;
}

bool CUnzipper::GoToEntry(const char* name, bool matchBareName) {
  if (archiveHandle == nullptr || name == nullptr || name[0] == '\0') return false;
  if (unzLocateFile(archiveHandle, name, 2) == UNZ_OK) return true;
  if (!matchBareName) return false;
  if (unzGoToFirstFile(archiveHandle) != UNZ_OK) return false;
  for (;;) {
    UnzipEntryInfo info;
    if (!GetEntryInfo(info)) return false;
    if (lstrcmpiA(name, LastComponent(info.entryName)) == 0) return true;
    if (unzGoToNextFile(archiveHandle) != UNZ_OK) return false;
  }
}

namespace {

// The extension of the entry's name, without its dot, equals the filter.
bool MatchesExtension(const UnzipEntryInfo& info, const char* extension) {
  PathParts parts;
  if (!SplitPath(info.entryName, parts) || parts.extension[0] == '\0') return false;
  return lstrcmpiA(parts.extension + 1, extension) == 0;
}

}  // namespace

bool CUnzipper::GoToFirstEntry(const char* extension) {
  if (archiveHandle == nullptr) return false;
  if (unzGoToFirstFile(archiveHandle) != UNZ_OK) return false;
  if (extension == nullptr || extension[0] == '\0') return true;
  UnzipEntryInfo info;
  if (!GetEntryInfo(info)) return false;
  return MatchesExtension(info, extension) || GoToNextEntry(extension);
}

bool CUnzipper::GoToNextEntry(const char* extension) {
  if (archiveHandle == nullptr) return false;
  bool filtered = extension != nullptr && extension[0] != '\0';
  for (;;) {
    if (unzGoToNextFile(archiveHandle) != UNZ_OK) return false;
    if (!filtered) return true;
    UnzipEntryInfo info;
    if (!GetEntryInfo(info)) return false;
    if (MatchesExtension(info, extension)) return true;
  }
}
