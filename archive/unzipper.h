// CUnzipper: reads zip archives through minizip and writes their entries back to disk.
// Names with "/" separators read as if they used "\"; folder entries are those with
// attribute bit 0x10. Entries whose names would lead out of the target folder (a drive, a
// leading separator, a ".." component) are refused, and an entry counts as extracted only
// when all of its data arrived intact (its size and CRC checked).
#pragma once

#include <cstdint>

#include <minizip/unzip.h>

#include "platform/win32.h"

struct UnzipEntryInfo {
  char entryName[MAX_PATH + 1];
  char entryComment[256];
  uint32_t versionMadeBy;
  uint32_t versionNeeded;
  uint32_t flags;
  uint32_t method;
  uint32_t dosDateTime;  // MS-DOS date in the high 16 bits, time in the low 16 bits
  uint32_t crc;
  uint32_t compressedSize;
  uint32_t uncompressedSize;
  uint32_t internalAttributes;
  uint32_t externalAttributes;
  bool folderEntry;
};

class CUnzipper {
 public:
  explicit CUnzipper(const char* archivePath = nullptr);
  virtual ~CUnzipper();
  CUnzipper(const CUnzipper&) = delete;
  CUnzipper& operator=(const CUnzipper&) = delete;

  bool OpenArchive(const char* archivePath);
  // False when no archive was open.
  bool CloseArchive();
  int32_t GetEntryCount() const;
  bool SetOutputFolder(const char* folder);

  bool GetEntryInfo(UnzipEntryInfo& info) const;
  bool GetEntryInfo(int32_t index, UnzipEntryInfo& info);
  bool GoToEntry(int32_t index);
  bool GoToEntry(const char* name, bool matchBareName = false);
  // extension: without the dot ("zip"); null or empty matches every entry.
  bool GoToFirstEntry(const char* extension = nullptr);
  bool GoToNextEntry(const char* extension = nullptr);

  // folder: null selects the output folder.
  bool ExtractCurrent(const char* folder = nullptr, bool flattenPaths = false);
  bool ExtractEntry(int32_t index, const char* folder = nullptr, bool flattenPaths = false);
  bool ExtractAll(const char* folder = nullptr, bool flattenPaths = false);
  bool ExtractAllToOutput(bool flattenPaths = false);
  static bool ExtractArchive(const char* archivePath, const char* folder = nullptr,
                             bool flattenPaths = false);

 private:
  // As GetEntryInfo; nameLength is the stored name's full length (it may exceed the buffer).
  bool ReadEntryInfo(UnzipEntryInfo& info, uint32_t* nameLength) const;
  bool WriteFileEntry(const char* outputPath, const UnzipEntryInfo& info);

  unzFile archiveHandle = nullptr;
  char outputFolder[MAX_PATH] = {};
};

// True when the folder exists at the end (created with its missing parents if needed).
bool EnsureFolderPath(const char* path);
// True when the folder that is to hold the file exists at the end.
bool EnsureParentFolder(const char* filePath);
// Sets creation and last-write time from a local MS-DOS date and time (date high).
bool SetFileTimeFromDos(const char* path, DWORD dosDateTime);
