// CZipper: writes files and folder trees into a zip archive through minizip. Entry names
// are ANSI bytes with "\" separators, relative to the root folder; folder entries end in
// "\" and carry attribute 0x10. Names that begin with "." are left out of folder walks.
#pragma once

#include <cstdint>

#include "platform/win32.h"

struct ZipperInfo {
  int32_t fileCount = 0;
  int32_t folderCount = 0;
  uint32_t uncompressedBytes = 0;
};

class CZipper {
 public:
  explicit CZipper(const char* archivePath = nullptr, const char* rootFolder = nullptr,
                   bool append = false);
  virtual ~CZipper();
  CZipper(const CZipper&) = delete;
  CZipper& operator=(const CZipper&) = delete;

  bool OpenArchive(const char* archivePath, const char* rootFolder, bool append);
  bool CloseArchive();
  bool AddFile(const char* sourcePath, bool flattenPaths);
  bool AddFileUnder(const char* sourcePath, const char* archiveFolder);
  bool AddFolder(const char* folderPath, bool flattenPaths, bool omitOwnEntry);
  void GetInfo(ZipperInfo& out) const;
  // path: a buffer of MAX_PATH bytes, changed in place.
  void ResolveSourcePath(char* path) const;

  static bool ZipSingleFile(const char* filePath);
  static bool ZipFolderWhole(const char* folderPath, bool flattenPaths);
  static bool ZipFolderContents(const char* folderPath, bool flattenPaths);

 private:
  void* archiveHandle = nullptr;  // zipFile
  char sourceBaseName[MAX_PATH] = {};
  char rootFolder[MAX_PATH + 1] = {};
  ZipperInfo info;
};

bool GetFileLastWriteTime(const char* path, SYSTEMTIME& time, bool toLocal);
