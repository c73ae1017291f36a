// The packing run: packing list -> staging folder -> archive -> stub (embedded and stamped in
// one write) -> setup program, stopping at the first failure with its status line. All paths
// are relative to the working directory, which the run never changes.
#include "app/packing_run.h"

#include <string>

#include "app/current_directory_path.h"
#include "app/failure_report.h"
#include "app/run_leftovers.h"
#include "app/run_paths.h"
#include "app/status_lines.h"
#include "archive/zipper.h"
#include "engine/deflated_ahead.h"
#include "fsutil/folder_tree.h"
#include "packing/packing_collector.h"
#include "platform/services/held_files.h"
#include "platform/services/last_failure.h"
#include "platform/services/processor_count.h"
#include "platform/win32.h"
#include "stub/embed_and_stamp.h"

using namespace run_paths;

namespace {

// The status line first; then, on standard error, what failed in the step.
int Fail(const char* step, const char* format, int number) {
  printf(format, number);
  ReportFailure(step);
  return -1;
}

int CollectFailed(const char* step, const PackingCollector& collector) {
  printf(status_line::kCollectFailed, -1, collector.ErrorText().c_str());
  ReportFailure(step);
  return -1;
}

// The fixed pause after the stub is written, measured from then: the output copy and the
// removal of the staging folder and the archive are made within it, and the status line
// comes when it is over.
class PauseAfterEmbedding {
 public:
  PauseAfterEmbedding() : start_(GetTickCount()) {}
  void WaitOut() const {
    const DWORD passed = GetTickCount() - start_;
    if (passed < kPauseAfterEmbedMs) Sleep(kPauseAfterEmbedMs - passed);
  }

 private:
  DWORD start_;
};

// Results not tested: whatever stays behind is cleared again by the next run.
void RemoveStagingAndArchive() {
  RemoveLeftoverFolder(kStagingRoot);
  RemoveLeftoverFile(kArchive);
}

enum class Staged { kCopyFailed, kArchiveFailed, kArchived };

// The staging copy, then the archive of it, with the files that the copy completes deflated
// meanwhile by helpers on the processors it leaves idle (engine/deflated_ahead.h). The
// helpers have ended and every deflated file kept is gone when this returns.
Staged CopyAndArchive(PackingCollector& collector) {
  Staged staged = Staged::kCopyFailed;
  DWORD error = 0;
  {
    DeflatedAhead ahead(DeflatedAhead::HelpersFor(UsableProcessorCount()));
    bool copied;
    {
      const copy_observer::Listen listen(ahead);
      copied = collector.CopyToStaging();
    }
    ahead.StopDeflating();
    if (copied) {
      const deflated_ahead::InUse use(ahead);
      staged = CZipper::ZipFolderContents(kStagingRoot, false) ? Staged::kArchived
                                                               : Staged::kArchiveFailed;
    }
    error = GetLastError();
  }
  SetLastError(error);
  return staged;
}

int Run(PackingCollector& collector, int argc, char* argv[]) {
  if (!collector.ReadList()) return CollectFailed("packing list", collector);
  // What an earlier failed run left would be packed together with this run's copies.
  RemoveStagingAndArchive();
  // Both steps note only what fails: after them the note is empty.
  const Staged staged = CopyAndArchive(collector);
  if (staged == Staged::kCopyFailed) return CollectFailed("staging copy", collector);
  if (staged == Staged::kArchiveFailed) {
    if (last_failure::Last().action.empty()) {
      last_failure::Note("cannot archive", kStagingRoot, ERROR_CANNOT_MAKE);
    }
    return Fail("archive", status_line::kZipFailed, -1);
  }

  // A working directory too deep for the absolute paths leaves the archive unembeddable.
  char archivePath[MAX_PATH];
  char stubPath[MAX_PATH];
  if (!CurrentDirectoryPlus(kArchiveSuffix, archivePath) ||
      !CurrentDirectoryPlus(kStubSuffix, stubPath)) {
    last_failure::Note("the working directory is too long for the absolute paths of", kStub,
                       ERROR_FILENAME_EXCED_RANGE);
    return Fail("embed", status_line::kEmbedFailed, -1);
  }
  const char* versionText = argc > 1 ? argv[1] : nullptr;
  const StubUpdate updated =
      EmbedAndStamp(archivePath, kArchiveResourceType, kArchiveResourceId, stubPath, versionText);
  if (updated == StubUpdate::kEmbedFailed) return Fail("embed", status_line::kEmbedFailed, -1);

  // The pause runs from the stub's write; the steps after it fill it.
  const PauseAfterEmbedding pause;
  if (updated == StubUpdate::kStampFailed) {
    pause.WaitOut();
    return Fail("stamp", status_line::kStampFailed, -1);
  }
  if (!CreateFolderTree(kOutputFolder)) {
    const DWORD code = GetLastError();
    last_failure::Note("cannot create", kOutputFolder, code);
    pause.WaitOut();
    return Fail("output folder", status_line::kOutputFolderFailed, static_cast<int>(code));
  }
  const std::string outputPath = std::string(kOutputFolder) + kOutputFile;
  // A link at the output's place is replaced, not written through to wherever it points.
  if (!ClearOutputPlace(outputPath.c_str())) {
    pause.WaitOut();
    return Fail("output copy", status_line::kCopyStubFailed, -1);
  }
  if (!held_files::Copy(kStub, outputPath.c_str(), FALSE)) {
    last_failure::NoteLastError("cannot copy", std::string(kStub) + " to " + outputPath);
    pause.WaitOut();
    return Fail("output copy", status_line::kCopyStubFailed, -1);
  }

  // Nothing can fail any more: what the run leaves on a failure is no longer needed.
  RemoveStagingAndArchive();
  pause.WaitOut();
  fputs(status_line::kSucceeded, stdout);
  return 0;
}

}  // namespace

int RunPacking(int argc, char* argv[]) {
  // Lives for the whole run and goes last, after the status line is out.
  PackingCollector collector(kPackingList, kStagingRoot);
  return Run(collector, argc, argv);
}
