// CZipper: adding one file, and starting entries.
#include <cstring>
#include <new>

#include "archive/archive_path.h"
#include "archive/entry_name.h"
#include "archive/entry_time.h"
#include "archive/source_pieces.h"
#include "archive/zipper.h"

namespace {

zip_fileinfo EntryInfo(const SYSTEMTIME* localTime, DWORD attributes, uLong internalAttributes) {
  zip_fileinfo entryInfo = {};
  FillEntryTime(localTime, entryInfo.tmz_date);
  entryInfo.dosDate = 0;
  entryInfo.internal_fa = internalAttributes;
  entryInfo.external_fa = attributes;
  return entryInfo;
}

class HandleCloser {
 public:
  explicit HandleCloser(HANDLE handle) : handle_(handle) {}
  ~HandleCloser() { CloseHandle(handle_); }
  HandleCloser(const HandleCloser&) = delete;
  HandleCloser& operator=(const HandleCloser&) = delete;

 private:
  HANDLE handle_;
};

}  // namespace

bool CZipper::OpenEntry(const char* entryName, const SourceFacts& facts) {
  // The end record counts entries in 16 bits; one more would make readers stop short.
  if (entryCount >= kMaxEntries) return false;
  zip_fileinfo entryInfo =
      EntryInfo(facts.timeKnown ? &facts.localTime : nullptr, facts.attributes, 0);
  int result = zipOpenNewFileInZip(archiveHandle, entryName, &entryInfo, nullptr, 0, nullptr, 0,
                                   nullptr, Z_DEFLATED, Z_DEFAULT_COMPRESSION);
  if (result != ZIP_OK) {
    zipCloseFileInZip(archiveHandle);
    return false;
  }
  ++entryCount;
  return true;
}

bool CZipper::OpenRawEntry(const char* entryName, const SourceFacts& facts, bool text) {
  if (entryCount >= kMaxEntries) return false;
  // minizip marks a deflated entry as text (internal attributes 1) when zlib guessed so;
  // for raw data it keeps what it is given.
  zip_fileinfo entryInfo =
      EntryInfo(facts.timeKnown ? &facts.localTime : nullptr, facts.attributes, text ? 1 : 0);
  // The same level as OpenEntry: minizip derives the general-purpose flags from it.
  int result = zipOpenNewFileInZip2(archiveHandle, entryName, &entryInfo, nullptr, 0, nullptr, 0,
                                    nullptr, Z_DEFLATED, Z_DEFAULT_COMPRESSION, 1);
  if (result != ZIP_OK) {
    zipCloseFileInZip(archiveHandle);
    return false;
  }
  ++entryCount;
  return true;
}

bool CZipper::AddFileNamed(const char* fullSourcePath, const char* entryName,
                           const SourceFacts* facts) {
  if (entryCount >= kMaxEntries) return false;  // refused before the file is touched
  if (facts->sizeKnown && facts->size > kMaxFileBytes) return false;
  HANDLE file = CreateFileA(fullSourcePath, GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_READONLY, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  HandleCloser closer(file);
  if (!facts->sizeKnown) {
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file, &size) || static_cast<uint64_t>(size.QuadPart) > kMaxFileBytes) {
      return false;
    }
  }
  if (!OpenEntry(entryName, *facts)) return false;
  ++info.fileCount;

  // One buffer for the object's files: few reads per file, and nothing allocated per file.
  unsigned char small[kSourcePieceBytes];
  unsigned char* buffer = small;
  size_t bufferBytes = sizeof small;
  if (!readBuffer) readBuffer.reset(new (std::nothrow) unsigned char[kReadBufferBytes]);
  if (readBuffer) {
    buffer = readBuffer.get();
    bufferBytes = kReadBufferBytes;
  }
  SourceRead read = ReadSourcePieces(file, buffer, bufferBytes, kMaxFileBytes,
                                     [this](const unsigned char* data, size_t size) {
                                       return zipWriteInFileInZip(archiveHandle, data,
                                                                  static_cast<unsigned>(size)) ==
                                              ZIP_OK;
                                     });
  info.uncompressedBytes += static_cast<uint32_t>(read.bytesRead);
  bool closed = zipCloseFileInZip(archiveHandle) == ZIP_OK;
  return read.complete && !read.stopped && closed;
}

bool CZipper::EntryNameFor(const char* sourcePath, const char* fullSourcePath, bool flattenPaths,
                           char* entryName) const {
  const char* name = sourcePath;
  if (flattenPaths) {
    name = LastComponent(sourcePath);
  } else if (!IsRelativePath(sourcePath)) {
    if (!PathStartsWith(fullSourcePath, rootFolder)) return false;
    name = fullSourcePath + strlen(rootFolder);
  } else if (name[0] == '.' && name[1] == '\\') {
    name += 2;
  }
  return CopyPathString(entryName, name) && IsSafeEntryName(entryName);
}

bool CZipper::AddFile(const char* sourcePath, bool flattenPaths) {
  if (archiveHandle == nullptr || sourcePath == nullptr) return false;
  if (!flattenPaths && strncmp(sourcePath, "..\\", 3) == 0) return false;
  char fullSource[MAX_PATH];
  if (!CopyPathString(fullSource, sourcePath)) return false;
  ResolveSourcePath(fullSource);
  char entryName[MAX_PATH];
  if (fullSource[0] == '\0' || !EntryNameFor(sourcePath, fullSource, flattenPaths, entryName)) {
    return false;
  }
  SourceFacts facts = {};
  facts.attributes = GetFileAttributesA(sourcePath);
  facts.timeKnown = GetFileLastWriteTime(fullSource, facts.localTime, true);
  return AddFileNamed(fullSource, entryName, &facts);
}

bool CZipper::AddFileUnder(const char* sourcePath, const char* archiveFolder) {
  if (archiveHandle == nullptr || sourcePath == nullptr) return false;
  if (archiveFolder != nullptr && strchr(archiveFolder, ':') != nullptr) return false;
  char fullSource[MAX_PATH];
  if (!CopyPathString(fullSource, sourcePath)) return false;
  ResolveSourcePath(fullSource);
  if (fullSource[0] == '\0') return false;
  char composed[MAX_PATH];
  if (!ComposePath(composed, sizeof composed, nullptr, archiveFolder, LastComponent(sourcePath),
                   nullptr)) {
    return false;
  }
  const char* entryName = composed[0] == '\\' ? composed + 1 : composed;
  if (!IsSafeEntryName(entryName)) return false;
  SourceFacts facts = {};
  facts.attributes = GetFileAttributesA(sourcePath);
  facts.timeKnown = GetFileLastWriteTime(fullSource, facts.localTime, true);
  return AddFileNamed(fullSource, entryName, &facts);
}
