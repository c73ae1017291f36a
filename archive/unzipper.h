// CUnzipper: reads zip archives through minizip and writes their entries back to disk.
// Names with "/" separators read as if they used "\"; names flagged as UTF-8 (bit 11) are
// converted to the ANSI code page; folder entries are those with attribute bit 0x10.
//
// An entry is refused, and ExtractAll stops there as at any failing entry, when
//   - its name would lead out of the target folder (a drive, a leading separator, a ".."
//     component), names a Windows device (CON, NUL, COM1, ... in any component), was cut
//     short, holds a NUL, or (UTF-8) has a character the ANSI code page cannot hold;
//   - a component of its path below the target is a link (a reparse point);
//   - its data is encrypted, of a method other than stored (0) or deflate (8), or shares
//     bytes with another entry's;
// and an entry counts as extracted only when all of its data arrived intact: its CRC-32
// and its full (zip64) size checked. A file whose data failed is removed again, so nothing
// damaged is left under the entry's name. The refusal is in GetLastError.
#pragma once

#include <cstdint>

#include <minizip/unzip.h>

#include "archive/unzip_data_spans.h"
#include "archive/unzip_entry_data.h"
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
  uint32_t compressedSize;    // 0xFFFFFFFF for 4 GiB or more (zip64)
  uint32_t uncompressedSize;  // the same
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
  // What the record does not tell: the full sizes and whether the name is usable as it is.
  struct EntryFacts {
    uint64_t compressedSize = 0;
    uint64_t uncompressedSize = 0;
    DWORD nameProblem = ERROR_SUCCESS;  // the refusal for an unusable name
    bool utf8Name = false;
  };
  bool ReadEntryInfo(UnzipEntryInfo& info, EntryFacts* facts) const;
  // The refusal of the current entry's data (ERROR_SUCCESS when it may be written).
  DWORD DataRefusal(const UnzipEntryInfo& info, const EntryFacts& facts);
  bool WriteFileEntry(const char* outputPath, const UnzipEntryInfo& info, const EntryFacts& facts);

  unzFile archiveHandle = nullptr;
  char outputFolder[MAX_PATH] = {};
  // For the first extraction from the open archive: its full path, the spans of its
  // entries and a stream of its own for their data.
  char archiveFullPath[MAX_PATH] = {};
  UnzipDataSpans spans;
  UnzipDataStream dataStream;
};

// True when the folder exists at the end (created with its missing parents if needed).
bool EnsureFolderPath(const char* path);
// True when the folder that is to hold the file exists at the end.
bool EnsureParentFolder(const char* filePath);
