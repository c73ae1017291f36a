// CUnzipper: opening and closing, the entry count, entry information and moving between
// entries.
#include "archive/unzipper.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "archive/archive_path.h"
#include "archive/entry_name_utf8.h"
#include "archive/unzip_entry_sizes.h"
#include "platform/services/zip_io.h"

namespace {

// Room for the stored name: a UTF-8 name takes at most half as many bytes again as its
// ANSI form, so any name that fits MAX_PATH once converted fits here.
constexpr size_t kStoredNameBytes = 4 * MAX_PATH;
constexpr uLong kUtf8NameFlag = 0x800;

uint32_t Size32(ZPOS64_T size) {
  return size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(size);
}

}  // namespace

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
  memcpy(archiveFullPath, fullPath, sizeof archiveFullPath);
  return true;
}

bool CUnzipper::CloseArchive() {
  if (archiveHandle == nullptr) return false;
  unzCloseCurrentFile(archiveHandle);
  bool ok = unzClose(archiveHandle) == UNZ_OK;
  archiveHandle = nullptr;
  outputFolder[0] = '\0';
  archiveFullPath[0] = '\0';
  spans.Clear();
  dataStream.Close();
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

bool CUnzipper::ReadEntryInfo(UnzipEntryInfo& info, EntryFacts* facts) const {
  info = UnzipEntryInfo{};
  if (archiveHandle == nullptr) return false;
  unz_file_info64 stored;
  char raw[kStoredNameBytes + 1] = {};
  if (unzGetCurrentFileInfo64(archiveHandle, &stored, raw, kStoredNameBytes, nullptr, 0,
                              info.entryComment, sizeof info.entryComment - 1) != UNZ_OK) {
    info = UnzipEntryInfo{};
    return false;
  }
  info.entryComment[sizeof info.entryComment - 1] = '\0';
  uint64_t compressedSize = 0;
  uint64_t uncompressedSize = 0;
  if (!ReadEntrySizes(archiveHandle, compressedSize, uncompressedSize)) {
    info = UnzipEntryInfo{};
    return false;
  }

  const size_t storedLength = stored.size_filename;
  const size_t got = std::min(storedLength, kStoredNameBytes);
  const bool utf8 = (stored.flag & kUtf8NameFlag) != 0;
  std::string name;
  bool convertible = true;
  if (utf8) {
    convertible = Utf8NameToAnsi(raw, got, name);
  } else {
    name.assign(raw, got);
  }
  DWORD problem = ERROR_SUCCESS;
  if (storedLength > kStoredNameBytes || name.size() >= MAX_PATH) {
    problem = ERROR_FILENAME_EXCED_RANGE;  // cut short by the buffer: not the stored name
  } else if (name.find('\0') != std::string::npos) {
    problem = ERROR_INVALID_NAME;  // a NUL would hide the rest of the name
  } else if (!convertible) {
    problem = ERROR_NO_UNICODE_TRANSLATION;
  }
  memcpy(info.entryName, name.data(), std::min(name.size(), static_cast<size_t>(MAX_PATH)));

  info.versionMadeBy = static_cast<uint32_t>(stored.version);
  info.versionNeeded = static_cast<uint32_t>(stored.version_needed);
  info.flags = static_cast<uint32_t>(stored.flag);
  info.method = static_cast<uint32_t>(stored.compression_method);
  info.dosDateTime = static_cast<uint32_t>(stored.dosDate);
  info.crc = static_cast<uint32_t>(stored.crc);
  info.compressedSize = Size32(compressedSize);
  info.uncompressedSize = Size32(uncompressedSize);
  info.internalAttributes = static_cast<uint32_t>(stored.internal_fa);
  info.externalAttributes = static_cast<uint32_t>(stored.external_fa);
  // "/" (0x2F) is never the trail byte of a double-byte character, so a byte scan is safe.
  for (char* p = info.entryName; *p; ++p) {
    if (*p == '/') *p = '\\';
  }
  info.folderEntry = (info.externalAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  if (facts != nullptr) {
    facts->compressedSize = compressedSize;
    facts->uncompressedSize = uncompressedSize;
    facts->nameProblem = problem;
    facts->utf8Name = utf8;
  }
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
  // minizip compares the stored bytes; a UTF-8 name matches in its ANSI form, and the
  // bare-name search compares every entry's last component.
  if (unzGoToFirstFile(archiveHandle) != UNZ_OK) return false;
  for (;;) {
    UnzipEntryInfo info;
    EntryFacts facts;
    if (!ReadEntryInfo(info, &facts)) return false;
    if (facts.utf8Name && lstrcmpiA(name, info.entryName) == 0) return true;
    if (matchBareName && lstrcmpiA(name, LastComponent(info.entryName)) == 0) return true;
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
