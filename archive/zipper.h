// CZipper: writes files and folder trees into a zip archive through minizip. Entry names
// are ANSI bytes with "\" separators, relative to the root folder; folder entries end in
// "\" and carry attribute 0x10. Names that begin with "." are left out of folder walks.
//
// A setup program must not miss files silently: a file that cannot be opened, read to its
// end or written makes the add (and the folder walk around it) fail. The classic layout has
// no zip64 records, so files of 0xFFFFFFFF bytes or more, archives that would pass that
// size and archives of more than 65,535 entries are refused.
//
// File data is deflated by libdeflate at level 6, a file in pieces of 1 MiB that join into
// one deflate stream (engine/piece_deflate.h). A folder walk makes its decisions once, in
// walk order (archive/zipper_walk.cpp), and an engine carries them out: on the calling
// thread alone, or with folders read ahead and files deflated on worker threads, one per
// usable processor, while the calling thread writes the entries in walk order. The
// archive, the results and the counters are the same either way. One object still serves
// one caller at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/win32.h"

class DeflateEngine;
struct DeflateJob;

struct ZipperInfo {
  int32_t fileCount = 0;
  int32_t folderCount = 0;
  uint32_t uncompressedBytes = 0;
};

class CZipper {
 public:
  explicit CZipper(const char* archivePath = nullptr, const char* rootFolder = nullptr,
                   bool append = false);
  ~CZipper();
  CZipper(const CZipper&) = delete;
  CZipper& operator=(const CZipper&) = delete;

  bool OpenArchive(const char* archivePath, const char* rootFolder, bool append);
  // True when no archive was open or it was finished and closed without error.
  bool CloseArchive();
  bool AddFile(const char* sourcePath, bool flattenPaths);
  bool AddFileUnder(const char* sourcePath, const char* archiveFolder);
  bool AddFolder(const char* folderPath, bool flattenPaths, bool omitOwnEntry);
  void GetInfo(ZipperInfo& out) const;
  // path: a buffer of MAX_PATH bytes, changed in place. A relative path stands for the
  // root folder joined with the base name; a path that starts with a single "\" gets the
  // current drive; other full paths stay. Emptied when the result would not fit.
  void ResolveSourcePath(char* path) const;

  // Each writes the archive named after its argument with ".zip" in place of the
  // extension, and removes it again when anything fails.
  static bool ZipSingleFile(const char* filePath);
  static bool ZipFolderWhole(const char* folderPath, bool flattenPaths);
  static bool ZipFolderContents(const char* folderPath, bool flattenPaths);

  // How many threads deflate files in folder walks: 0 (the default) means one per
  // processor the process may run on (platform/services/processor_count.h). With one, folders are
  // added on the calling thread alone. Tests and benchmarks set it; the archive's bytes
  // are the same for every count.
  // Returns the count it replaces.
  static unsigned SetWorkerCount(unsigned count);
  static unsigned WorkerCount();

  // The most entries that the end record of the classic layout can count.
  static constexpr uint32_t kMaxEntries = 0xFFFF;
  // Largest source file whose sizes fit the classic layout (minizip turns 0xFFFFFFFF into
  // a zip64 marker).
  static constexpr uint64_t kMaxFileBytes = 0xFFFFFFFEull;

 private:
  // The archive's state and the walk's types (archive/zipper_state.h), the walk itself
  // (archive/zipper_walk.cpp); tests reach the state through ZipperTestSeam only.
  struct State;
  struct SourceFacts;
  struct ListedItem;
  struct WalkStep;
  class Walk;
  friend struct ZipperTestSeam;

  bool AddFileNamed(const char* fullSourcePath, const char* entryName, const SourceFacts* facts);
  // Writes a file's entry with the data the engine deflates for the job; outOfMemory:
  // nothing was begun for want of memory, and another engine may try again.
  bool WriteFileEntry(const char* entryName, const SourceFacts& facts, DeflateEngine& engine,
                      DeflateJob& job, bool& outOfMemory);
  // The engine of the calling thread, made on first use; null without memory for it.
  DeflateEngine* SerialEngine();
  bool WalkFolder(const char* fullFolderPath, bool flattenPaths);
  // One folder's search: every item whose name does not begin with "." in the order the
  // search delivers them; false, with the reason left for GetLastError, when the folder
  // could not be read to its end (the items read are listed all the same). A folder that
  // is not there holds nothing.
  bool ListFolder(const char* fullFolderPath, std::vector<ListedItem>& items) const;
  bool AddFolderEntry(const char* fullFolderPath, bool flattenPaths, const SourceFacts* facts);
  // The name of a folder's entry ("sub\"); false, with the reason left for GetLastError,
  // for an item that is no folder, lies outside the root folder or has a name the archive
  // does not write (too long, unsafe, a device).
  bool FolderEntryName(const char* fullFolderPath, bool flattenPaths, const SourceFacts& facts,
                       char* entryName) const;
  bool WriteFolderEntry(const char* entryName, const SourceFacts& facts);
  // Starts an entry for data deflated here (minizip's raw interface) unless the archive is
  // full; true when minizip opened it.
  bool OpenRawEntry(const char* entryName, const SourceFacts& facts);
  // The name of a file's entry; false, with the reason left for GetLastError, as above.
  bool EntryNameFor(const char* sourcePath, const char* fullSourcePath, bool flattenPaths,
                    char* entryName) const;
  static bool ArchivePathFor(const char* path, char* archivePath);

  std::unique_ptr<State> state;
};
