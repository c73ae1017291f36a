// CopyToStaging: every entry of the list into the staging folder. A failing entry never
// stops the loop; the text of the last failure is what the run prints.
#include <optional>
#include <string>

#include "engine/copy_observer.h"
#include "fsutil/device_name.h"
#include "fsutil/folder_tree.h"
#include "packing/packing_collector.h"
#include "packing/staging_destination.h"
#include "packing/staging_folder_times.h"
#include "platform/services/held_files.h"
#include "platform/services/last_failure.h"
#include "platform/services/place_attributes.h"
#include "platform/win32.h"

namespace {

// The system's path buffers hold MAX_PATH bytes with the terminator. A longer path is
// refused here the same way in every build, instead of depending on whether the system
// happens to resolve it (Windows counts UTF-16 units, so a long double-byte path would get
// further there than its bytes can go).
bool FitsPathBuffers(const std::string& path) { return path.size() < MAX_PATH; }

// A source exists when the attribute query answers (or a search lists what Wine's query
// fails on); any failure (missing, bad name, access denied) counts as missing.
bool SourceExists(const std::string& path) {
  if (path.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return false;
  }
  if (!FitsPathBuffers(path)) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return false;
  }
  return PlaceTaken(path.c_str());
}

bool CopyFileWithinPathBuffers(const std::string& source, const std::string& target) {
  if (!FitsPathBuffers(target)) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return false;
  }
  if (IsPipeOrSocketAt(source.c_str())) {  // Wine would answer 87 where Windows and the layer say 5
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  // The product build's own scanner may still hold its outputs for a moment.
  if (!held_files::Copy(source.c_str(), target.c_str(), FALSE)) return false;
  copy_observer::Copied(target);
  return true;
}

// Every way an entry fails. The status text and the failure note of each come from its row
// below, so the two can never tell different stories.
enum class Failing {
  kUnrepresentable,  // a name the code page could not hold
  kDevice,           // the destination names a Windows device
  kOutside,          // the destination lies outside the staging folder or behind a link
  kTooLong,          // its full path passes the path buffers
  kNoRoomToSearch,   // a search of its folder would pass them
  kCreateFolder,     // its folder cannot be created
  kNoSourceNamed,    // the entry names neither a file nor a source folder
  kNoSource,         // the source cannot be found
  kCopyFolder,
  kCopyFile,
};

// The paths an entry's texts can name.
struct EntryPaths {
  std::string source;  // entry.source + entry.name
  std::string folder;  // the staging folder + entry.destdir
  std::string target;  // folder + entry.name
};

enum class Shown { kSourceAndTarget, kTarget, kFolder };
enum class Subject { kSource, kTarget, kFolder, kSourceToTarget };

struct FailureRow {
  Failing failing;
  const char* status;  // the status text's first words; the paths of `shown` follow
  Shown shown;
  const char* action;  // the note's first words; the path of `subject` follows
  Subject subject;
  DWORD error;         // the note's Windows code; 0 for the thread's last error
  const char* detail;  // the note's reason; "{root}" and "{max}" stand for the staging
                       // folder and the bytes of the path buffers
};

constexpr FailureRow kFailureRows[] = {
    {Failing::kUnrepresentable, "file not exist", Shown::kSourceAndTarget, "cannot find",
     Subject::kSource, ERROR_NO_UNICODE_TRANSLATION, "a name the code page (936) cannot hold"},
    {Failing::kDevice, "dest names a device", Shown::kTarget, "cannot copy to", Subject::kTarget,
     ERROR_INVALID_NAME, "a Windows device name"},
    {Failing::kOutside, "dest outside staging folder", Shown::kTarget, "cannot copy to",
     Subject::kTarget, ERROR_BAD_PATHNAME,
     "outside the staging folder {root} or reached through a link"},
    {Failing::kTooLong, "dest path too long", Shown::kTarget, "cannot copy to", Subject::kTarget,
     ERROR_FILENAME_EXCED_RANGE, "its full path does not fit in {max} bytes"},
    {Failing::kNoRoomToSearch, "dest path too long", Shown::kTarget, "cannot copy to",
     Subject::kTarget, ERROR_FILENAME_EXCED_RANGE,
     "a search of its folder's full path does not fit in {max} bytes"},
    {Failing::kCreateFolder, "create dest folder failure", Shown::kFolder, "cannot create",
     Subject::kFolder, 0, ""},
    // An entry without name and source: the note names where it was to go instead.
    {Failing::kNoSourceNamed, "file not exist", Shown::kSourceAndTarget,
     "cannot find the source of", Subject::kTarget, ERROR_FILE_NOT_FOUND, "the entry names none"},
    {Failing::kNoSource, "file not exist", Shown::kSourceAndTarget, "cannot find", Subject::kSource,
     0, ""},
    {Failing::kCopyFolder, "copy folder failure", Shown::kSourceAndTarget, "cannot copy",
     Subject::kSourceToTarget, 0, ""},
    {Failing::kCopyFile, "copy file failure", Shown::kSourceAndTarget, "cannot copy",
     Subject::kSourceToTarget, 0, ""},
};

const FailureRow& RowOf(Failing failing) {
  for (const FailureRow& row : kFailureRows) {
    if (row.failing == failing) return row;
  }
  return kFailureRows[0];  // unreachable: every Failing has its row
}

void Replace(std::string& text, const std::string& placeholder, const std::string& value) {
  const std::string::size_type at = text.find(placeholder);
  if (at != std::string::npos) text.replace(at, placeholder.size(), value);
}

std::string SubjectOf(Subject subject, const EntryPaths& paths) {
  switch (subject) {
    case Subject::kSource:
      return paths.source;
    case Subject::kTarget:
      return paths.target;
    case Subject::kFolder:
      return paths.folder;
    case Subject::kSourceToTarget:
      break;
  }
  return paths.source + " to " + paths.target;
}

std::string StatusOf(const FailureRow& row, const EntryPaths& paths) {
  const std::string status = row.status;
  switch (row.shown) {
    case Shown::kSourceAndTarget:
      return status + " -[src] " + paths.source + " -[dst] " + paths.target;
    case Shown::kTarget:
      return status + " -[dst] " + paths.target;
    case Shown::kFolder:
      break;
  }
  return status + " -[dst] " + paths.folder;
}

// Notes the entry's failure and returns its status text. A row without a code of its own
// takes the thread's last error, which it keeps.
std::string NoteFailure(Failing failing, const EntryPaths& paths, const std::string& stagingRoot) {
  const DWORD lastError = GetLastError();
  const FailureRow& row = RowOf(failing);
  std::string detail = row.detail;
  Replace(detail, "{root}", stagingRoot);
  Replace(detail, "{max}", std::to_string(MAX_PATH));
  last_failure::Note(row.action, SubjectOf(row.subject, paths),
                     row.error != 0 ? row.error : lastError, detail);
  std::string status = StatusOf(row, paths);
  SetLastError(lastError);
  return status;
}

// Why a destination is refused before anything is created for it; none when it may be
// copied to.
std::optional<Failing> RefusalOf(StagingDestination::Verdict verdict) {
  switch (verdict) {
    case StagingDestination::Verdict::kOutside:
      return Failing::kOutside;
    case StagingDestination::Verdict::kTooLong:
      return Failing::kTooLong;
    case StagingDestination::Verdict::kNoRoomToSearch:
      return Failing::kNoRoomToSearch;
    case StagingDestination::Verdict::kInside:
      break;
  }
  return std::nullopt;
}

// The destination's folder and the destination itself, in their folded forms. A name
// that Windows takes for a device (NUL, con.txt, ...) would be written to the device there
// and never reach the setup program; the extractor refuses such names by the same rule.
// Every component below the staging folder is looked at as the list gives it, before the
// system folds it: Windows folds "nul.txt" to the device "\\.\nul".
std::optional<Failing> CheckDestination(const StagingDestination& staging,
                                        const std::string& stagingRoot, const PackingEntry& entry,
                                        std::string& folder, std::string& target) {
  if (NamesDevice((entry.destdir + entry.name).c_str())) return Failing::kDevice;
  using Kind = StagingDestination::Kind;
  const std::optional<Failing> refusal =
      RefusalOf(staging.Check(stagingRoot + entry.destdir, Kind::kFolder, folder));
  if (refusal) return refusal;
  return RefusalOf(staging.Check(stagingRoot + entry.destdir + entry.name,
                                 entry.isFolder ? Kind::kFolder : Kind::kFile, target));
}

}  // namespace

bool PackingCollector::CopyToStaging() {
  if (entries.empty()) {
    last_failure::Note("nothing to copy from", listPath, ERROR_INVALID_DATA,
                       "the list names no entry");
    return false;
  }
  if (!CreateFolderTree(stagingRoot.c_str())) {
    last_failure::NoteLastError("cannot create", stagingRoot);
    return false;
  }
  const StagingDestination staging(stagingRoot);
  StagingFolderTimes times(stagingRoot, listPath);
  bool result = true;
  for (const PackingEntry& entry : entries) {
    const std::string targetFolder = stagingRoot + entry.destdir;
    const EntryPaths paths{entry.source + entry.name, targetFolder, targetFolder + entry.name};
    const auto failed = [&](Failing failing) {
      errorText = NoteFailure(failing, paths, stagingRoot);
      result = false;
    };
    // A name the code page could not hold names nothing on disk: create nothing for it.
    if (entry.unrepresentable) {
      failed(Failing::kUnrepresentable);
      continue;
    }
    // Nothing is created, replaced or removed outside the staging folder: the folder and
    // the destination are used in their folded forms, which stay inside on the way.
    std::string folder, target;
    if (const std::optional<Failing> refusal =
            CheckDestination(staging, stagingRoot, entry, folder, target)) {
      failed(*refusal);
      continue;
    }
    times.Wrote(target);
    if (!CreateFolderTree(folder.c_str())) failed(Failing::kCreateFolder);
    if (!SourceExists(paths.source)) {
      failed(paths.source.empty() ? Failing::kNoSourceNamed : Failing::kNoSource);
      continue;
    }
    if (entry.isFolder) {
      times.Copied(paths.source, target);
      if (!CopyFolder(paths.source.c_str(), target.c_str(), nullptr, TRUE)) {
        failed(Failing::kCopyFolder);
      }
    } else if (!CopyFileWithinPathBuffers(paths.source, target)) {
      failed(Failing::kCopyFile);
    }
  }
  times.Apply();
  return result;
}
