// CUnzipper: writing entries out. An entry is extracted only when its name stays inside the
// target folder and names no device, no link below the target lies on its way, its data is
// of a method we inflate and shares no byte with another entry's, and all of its data
// arrived intact; a file whose data failed is removed again, so that nothing damaged is
// left under the entry's name.
#include <cstring>

#include "archive/archive_path.h"
#include "archive/dos_file_time.h"
#include "archive/entry_name.h"
#include "archive/unzip_link_check.h"
#include "archive/unzipper.h"
#include "fsutil/device_name.h"

namespace {

// Win32 codes for damaged data (ERROR_INVALID_DATA) and for a path that meets a link
// (ERROR_STOPPED_ON_SYMLINK).
constexpr DWORD kErrorInvalidData = 13;
constexpr DWORD kErrorStoppedOnLink = 681;

constexpr uint32_t kStored = 0;
constexpr uint32_t kDeflated = 8;

bool Refuse(DWORD error) {
  SetLastError(error);
  return false;
}

// Where the current entry's data begins: minizip reads and checks its local header
// (signature, method and name length as the central record has them).
bool FindDataStart(unzFile archive, uint64_t& dataStart) {
  int method = 0;
  int level = 0;
  if (unzOpenCurrentFile2(archive, &method, &level, 1) != UNZ_OK) return false;
  dataStart = unzGetCurrentFileZStreamPos64(archive);
  unzCloseCurrentFile(archive);
  return true;
}

}  // namespace

DWORD CUnzipper::DataRefusal(const UnzipEntryInfo& info, const EntryFacts& facts) {
  if (!info.folderEntry) {
    if (info.flags & 1) return ERROR_NOT_SUPPORTED;  // encrypted: no password is ever given
    // Only stored and deflated data is ours to read: bzip2, LZMA and the rest are refused
    // as unsupported, never written out as their compressed bytes.
    if (info.method != kStored && info.method != kDeflated) return ERROR_NOT_SUPPORTED;
    if (info.method == kStored && facts.compressedSize != facts.uncompressedSize) {
      return kErrorInvalidData;
    }
  }
  if (!spans.IsRead()) spans.Read(archiveHandle);
  if (!spans.StandsAlone(unzGetOffset64(archiveHandle))) return kErrorInvalidData;
  return ERROR_SUCCESS;
}

bool CUnzipper::WriteFileEntry(const char* outputPath, const UnzipEntryInfo& info,
                               const EntryFacts& facts) {
  // Windows never replaces a read-only file; say so here too, where the process may be
  // allowed to write anyway (an administrator's, or root's, file access).
  DWORD existing = GetFileAttributesA(outputPath);
  if (existing != INVALID_FILE_ATTRIBUTES && (existing & FILE_ATTRIBUTE_READONLY)) {
    return Refuse(ERROR_ACCESS_DENIED);
  }
  // The entry first: one that cannot be read leaves an existing file as it was.
  EntryData data = {0, facts.compressedSize, facts.uncompressedSize, info.method, info.crc};
  if (!FindDataStart(archiveHandle, data.dataStart)) return Refuse(kErrorInvalidData);
  if (!dataStream.IsOpen() && !dataStream.Open(archiveFullPath)) return false;
  // Nothing there: then nothing may be there at the creation either. A link that the
  // platform does not report (a dangling one) is never followed to create its target.
  const DWORD disposition = existing == INVALID_FILE_ATTRIBUTES ? CREATE_NEW : CREATE_ALWAYS;
  HANDLE output = CreateFileA(outputPath, GENERIC_WRITE, 0, nullptr, disposition,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (output == INVALID_HANDLE_VALUE) return false;
  DWORD error = CopyEntryData(dataStream, data, [output](const unsigned char* bytes, size_t n) {
    DWORD written = 0;
    if (!WriteFile(output, bytes, static_cast<DWORD>(n), &written, nullptr)) return false;
    if (written != n) SetLastError(ERROR_DISK_FULL);
    return written == n;
  });
  if (!CloseHandle(output) && error == ERROR_SUCCESS) error = GetLastError();
  if (error != ERROR_SUCCESS) {
    DeleteFileA(outputPath);
    return Refuse(error);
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
  EntryFacts facts;
  if (!ReadEntryInfo(info, &facts)) return Refuse(kErrorInvalidData);
  if (facts.nameProblem != ERROR_SUCCESS) return Refuse(facts.nameProblem);
  if (!IsSafeEntryName(info.entryName) || NamesDevice(info.entryName)) {
    return Refuse(ERROR_INVALID_NAME);
  }
  const char* bareName = LastComponent(info.entryName);
  if (!info.folderEntry && bareName[0] == '\0') {  // a file entry named like a folder
    return Refuse(ERROR_INVALID_NAME);
  }
  const char* name = flattenPaths && !info.folderEntry ? bareName : info.entryName;
  char targetPrefix[MAX_PATH];
  char outputPath[MAX_PATH];
  if (!ComposePath(targetPrefix, sizeof targetPrefix, nullptr, target, "", nullptr) ||
      !ComposePath(outputPath, sizeof outputPath, nullptr, target, name, nullptr)) {
    return Refuse(ERROR_FILENAME_EXCED_RANGE);
  }
  if (PassesThroughLink(outputPath, strlen(targetPrefix))) return Refuse(kErrorStoppedOnLink);
  const DWORD refusal = DataRefusal(info, facts);
  if (refusal != ERROR_SUCCESS) return Refuse(refusal);
  if (info.folderEntry) return EnsureFolderPath(outputPath);
  if (!EnsureParentFolder(outputPath)) return false;
  return WriteFileEntry(outputPath, info, facts);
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
