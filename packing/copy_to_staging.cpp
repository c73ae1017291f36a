// CopyToStaging: every entry of the list into the staging folder. A failing entry never
// stops the loop; the text of the last failure is what the run prints.
#include <string>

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

std::string TwoPathText(const char* what, const std::string& source, const std::string& target) {
  return std::string(what) + " -[src] " + source + " -[dst] " + target;
}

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
  return held_files::Copy(source.c_str(), target.c_str(), FALSE);
}

// Why a destination is refused before anything is created for it: the collector's reason
// and the failure note. Empty when it may be copied to.
struct Refusal {
  std::string reason;  // "dest outside staging folder", ...
  DWORD error = 0;
  std::string detail;
};

Refusal RefusalOf(StagingDestination::Verdict verdict, const std::string& stagingRoot) {
  switch (verdict) {
    case StagingDestination::Verdict::kOutside:
      return {"dest outside staging folder", ERROR_BAD_PATHNAME,
              "outside the staging folder " + stagingRoot + " or reached through a link"};
    case StagingDestination::Verdict::kTooLong:
      return {"dest path too long", ERROR_FILENAME_EXCED_RANGE,
              "its full path does not fit in " + std::to_string(MAX_PATH) + " bytes"};
    case StagingDestination::Verdict::kNoRoomToSearch:
      return {"dest path too long", ERROR_FILENAME_EXCED_RANGE,
              "a search of its folder's full path does not fit in " + std::to_string(MAX_PATH) +
                  " bytes"};
    case StagingDestination::Verdict::kInside:
      break;
  }
  return {};
}

// The destination's folder and the destination itself, in their folded forms. A name
// that Windows takes for a device (NUL, con.txt, ...) would be written to the device there
// and never reach the setup program; the extractor refuses such names by the same rule.
// Every component below the staging folder is looked at as the list gives it, before the
// system folds it: Windows folds "nul.txt" to the device "\\.\nul".
Refusal CheckDestination(const StagingDestination& staging, const std::string& stagingRoot,
                         const PackingEntry& entry, std::string& folder, std::string& target) {
  if (NamesDevice((entry.destdir + entry.name).c_str())) {
    return {"dest names a device", ERROR_INVALID_NAME, "a Windows device name"};
  }
  using Kind = StagingDestination::Kind;
  const Refusal refusal =
      RefusalOf(staging.Check(stagingRoot + entry.destdir, Kind::kFolder, folder), stagingRoot);
  if (!refusal.reason.empty()) return refusal;
  return RefusalOf(staging.Check(stagingRoot + entry.destdir + entry.name,
                                 entry.isFolder ? Kind::kFolder : Kind::kFile, target),
                   stagingRoot);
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
    const std::string sourcePath = entry.source + entry.name;
    const std::string targetFolder = stagingRoot + entry.destdir;
    const std::string targetPath = targetFolder + entry.name;
    // A name the code page could not hold names nothing on disk: create nothing for it.
    if (entry.unrepresentable) {
      errorText = TwoPathText("file not exist", sourcePath, targetPath);
      last_failure::Note("cannot find", sourcePath, ERROR_NO_UNICODE_TRANSLATION,
                         "a name the code page (936) cannot hold");
      result = false;
      continue;
    }
    // Nothing is created, replaced or removed outside the staging folder: the folder and
    // the destination are used in their folded forms, which stay inside on the way.
    std::string folder, target;
    const Refusal refusal = CheckDestination(staging, stagingRoot, entry, folder, target);
    if (!refusal.reason.empty()) {
      errorText = refusal.reason + " -[dst] " + targetPath;
      last_failure::Note("cannot copy to", targetPath, refusal.error, refusal.detail);
      result = false;
      continue;
    }
    times.Wrote(target);
    if (!CreateFolderTree(folder.c_str())) {
      errorText = "create dest folder failure -[dst] " + targetFolder;
      last_failure::NoteLastError("cannot create", targetFolder);
      result = false;
    }
    if (!SourceExists(sourcePath)) {
      errorText = TwoPathText("file not exist", sourcePath, targetPath);
      if (sourcePath.empty()) {
        // An entry without name and source: the line names where it was to go instead.
        last_failure::Note("cannot find the source of", targetPath, ERROR_FILE_NOT_FOUND,
                           "the entry names none");
      } else {
        last_failure::NoteLastError("cannot find", sourcePath);
      }
      result = false;
      continue;
    }
    if (entry.isFolder) {
      // A note the folder copy leaves is its own; an earlier entry's stays when it succeeds.
      const last_failure::Failure earlier = last_failure::Take();
      times.Copied(sourcePath, target);
      if (!CopyFolder(sourcePath.c_str(), target.c_str(), nullptr, TRUE)) {
        errorText = TwoPathText("copy folder failure", sourcePath, targetPath);
        if (last_failure::Last().action.empty()) {
          last_failure::NoteLastError("cannot copy", sourcePath + " to " + targetPath);
        }
        result = false;
      } else {
        last_failure::Note(earlier);
      }
    } else if (!CopyFileWithinPathBuffers(sourcePath, target)) {
      errorText = TwoPathText("copy file failure", sourcePath, targetPath);
      last_failure::NoteLastError("cannot copy", sourcePath + " to " + targetPath);
      result = false;
    }
  }
  times.Apply();
  return result;
}
