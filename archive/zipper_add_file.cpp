// CZipper: adding one file, and starting entries.
#include <cstring>
#include <functional>
#include <memory>

#include "archive/archive_path.h"
#include "archive/entry_name.h"
#include "archive/entry_time.h"
#include "archive/file_last_write_time.h"
#include "archive/zipper.h"
#include "archive/zipper_state.h"
#include "engine/deflate_engine.h"
#include "platform/services/last_failure.h"

namespace {

zip_fileinfo EntryInfo(const SYSTEMTIME* localTime, DWORD attributes) {
  zip_fileinfo entryInfo = {};
  FillEntryTime(localTime, entryInfo.tmz_date);
  entryInfo.dosDate = 0;
  entryInfo.internal_fa = 0;
  entryInfo.external_fa = attributes;
  return entryInfo;
}

// A file's entry as the engine hands its data over.
class FileEntryOutput : public EntryOutput {
 public:
  FileEntryOutput(std::function<bool()> begin, zipFile archive)
      : begin_(std::move(begin)), archive_(archive) {}

  bool Begin() override { return begin_(); }
  bool Write(const unsigned char* data, size_t size) override {
    return zipWriteInFileInZip(archive_, data, static_cast<unsigned>(size)) == ZIP_OK;
  }

 private:
  std::function<bool()> begin_;
  zipFile archive_;
};

}  // namespace

bool CZipper::OpenRawEntry(const char* entryName, const SourceFacts& facts) {
  // The end record counts entries in 16 bits; one more would make readers stop short.
  if (state->entryCount >= kMaxEntries) return false;
  zip_fileinfo entryInfo =
      EntryInfo(facts.timeKnown ? &facts.localTime : nullptr, facts.attributes);
  // minizip derives the general-purpose flags from the level: zlib's default gives none.
  int result = zipOpenNewFileInZip2(state->archiveHandle, entryName, &entryInfo, nullptr, 0,
                                    nullptr, 0, nullptr, Z_DEFLATED, Z_DEFAULT_COMPRESSION, 1);
  if (result != ZIP_OK) {
    zipCloseFileInZip(state->archiveHandle);
    return false;
  }
  ++state->entryCount;
  return true;
}

DeflateEngine* CZipper::SerialEngine() {
  if (!state->serialEngine) state->serialEngine = MakeSerialDeflateEngine(kMaxFileBytes);
  return state->serialEngine.get();
}

bool CZipper::WriteFileEntry(const char* entryName, const SourceFacts& facts, DeflateEngine& engine,
                             DeflateJob& job, bool& outOfMemory) {
  outOfMemory = false;
  FileEntryOutput output(
      [&] {
        if (!OpenRawEntry(entryName, facts)) return false;
        ++state->info.fileCount;
        return true;
      },
      state->archiveHandle);
  DeflateResult result = engine.Deliver(job, output);
  switch (result.outcome) {
    case DeflateOutcome::kOpenFailed:
      last_failure::Note("cannot open", job.sourcePath, result.error);
      return false;
    case DeflateOutcome::kNoMemory:
      outOfMemory = true;
      return false;
    case DeflateOutcome::kNotBegun:
      last_failure::NoteLastError("cannot add an entry for", job.sourcePath);
      return false;
    default:
      break;
  }
  // A failed write of the archive leaves its error; a failed read, the source's.
  const DWORD writeError = GetLastError();
  state->info.uncompressedBytes += static_cast<uint32_t>(result.bytesRead);
  // Also after a failure the entry is closed with what was written, and stays.
  const bool closed =
      zipCloseFileInZipRaw(state->archiveHandle, static_cast<uLong>(result.bytesKept),
                           static_cast<uLong>(result.crc)) == ZIP_OK;
  switch (result.outcome) {
    case DeflateOutcome::kReadFailed:
      last_failure::Note("cannot read", job.sourcePath, result.error);
      return false;
    case DeflateOutcome::kCutShort:
    case DeflateOutcome::kWriteFailed:
      last_failure::Note("cannot write the archive entry of", job.sourcePath, writeError);
      return false;
    default:
      break;
  }
  if (!closed) last_failure::NoteLastError("cannot write the archive entry of", job.sourcePath);
  return result.outcome == DeflateOutcome::kComplete && closed;
}

bool CZipper::AddFileNamed(const char* fullSourcePath, const char* entryName,
                           const SourceFacts* facts) {
  if (state->entryCount >= kMaxEntries) return false;  // refused before the file is touched
  if (facts->sizeKnown && facts->size > kMaxFileBytes) return false;
  DeflateEngine* engine = SerialEngine();
  if (engine == nullptr) return false;
  std::shared_ptr<DeflateJob> job = engine->MakeJob(fullSourcePath, facts->sizeKnown, facts->size);
  if (!job) return false;
  bool outOfMemory = false;
  return WriteFileEntry(entryName, *facts, *engine, *job, outOfMemory);
}

bool CZipper::EntryNameFor(const char* sourcePath, const char* fullSourcePath, bool flattenPaths,
                           char* entryName) const {
  const char* name = sourcePath;
  if (flattenPaths) {
    name = LastComponent(sourcePath);
  } else if (!IsRelativePath(sourcePath)) {
    if (!PathStartsWith(fullSourcePath, state->rootFolder)) {
      SetLastError(ERROR_BAD_PATHNAME);
      return false;
    }
    name = fullSourcePath + strlen(state->rootFolder);
  } else if (name[0] == '.' && name[1] == '\\') {
    name += 2;
  }
  if (!CopyPathString(entryName, name)) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return false;
  }
  return IsWritableEntryName(entryName);
}

bool CZipper::AddFile(const char* sourcePath, bool flattenPaths) {
  if (state->archiveHandle == nullptr || sourcePath == nullptr) return false;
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
  if (state->archiveHandle == nullptr || sourcePath == nullptr) return false;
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
  if (!IsWritableEntryName(entryName)) return false;
  SourceFacts facts = {};
  facts.attributes = GetFileAttributesA(sourcePath);
  facts.timeKnown = GetFileLastWriteTime(fullSource, facts.localTime, true);
  return AddFileNamed(fullSource, entryName, &facts);
}
