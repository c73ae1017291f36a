// run_step: one step of the packing run, with the run's own calls and fixed paths, so that
// bench/run can time the steps one by one. Run it from the run's working directory.
//
//   run_step clean       removes the staging folder and the archive, as the run does first
//   run_step stage       reads the packing list and copies its entries into the staging folder
//   run_step archive     CZipper::ZipFolderContents on the staging folder
//   run_step embed       EmbedResource of the archive into the stub
//   run_step stamp TEXT  StampVersion of the stub
//   run_step output      the output folder and the stub's copy into it
//
// Exits 0 when the step succeeded, 1 when it failed, 2 on a bad command line.
#include <cstdio>
#include <cstring>
#include <string>

#include "app/clear_read_only.h"
#include "app/current_directory_path.h"
#include "app/run_paths.h"
#include "archive/zipper.h"
#include "fsutil/folder_tree.h"
#include "packing/packing_collector.h"
#include "platform/services/process_setup.h"
#include "platform/win32.h"
#include "stub/embed_resource.h"
#include "stub/stamp_version.h"

using namespace run_paths;

namespace {

bool Clean() {
  DeleteFolderClearingReadOnly(kStagingRoot);
  DeleteFileA(kArchive);
  return true;
}

bool Stage() {
  PackingCollector collector(kPackingList, kStagingRoot);
  if (!collector.ReadList() || !collector.CopyToStaging()) {
    fprintf(stderr, "run_step: %s\n", collector.ErrorText().c_str());
    return false;
  }
  return true;
}

bool Embed() {
  char archivePath[MAX_PATH];
  char stubPath[MAX_PATH];
  return CurrentDirectoryPlus(kArchiveSuffix, archivePath) &&
         CurrentDirectoryPlus(kStubSuffix, stubPath) &&
         EmbedResource(archivePath, kArchiveResourceType, stubPath, kArchiveResourceId, nullptr);
}

bool Stamp(const char* text) {
  char stubPath[MAX_PATH];
  return CurrentDirectoryPlus(kStubSuffix, stubPath) && StampVersion(stubPath, text);
}

bool Output() {
  return CreateFolderTree(kOutputFolder) &&
         CopyFileA(kStub, (std::string(kOutputFolder) + kOutputFile).c_str(), FALSE);
}

}  // namespace

int main(int argc, char** argv) {
  SetUpProcess();  // as Dovrane's own main
  if (argc < 2) {
    fprintf(stderr, "usage: run_step clean|stage|archive|embed|stamp TEXT|output\n");
    return 2;
  }
  const char* step = argv[1];
  bool ok;
  if (strcmp(step, "clean") == 0) {
    ok = Clean();
  } else if (strcmp(step, "stage") == 0) {
    ok = Stage();
  } else if (strcmp(step, "archive") == 0) {
    ok = CZipper::ZipFolderContents(kStagingRoot, false);
  } else if (strcmp(step, "embed") == 0) {
    ok = Embed();
  } else if (strcmp(step, "stamp") == 0 && argc == 3) {
    ok = Stamp(argv[2]);
  } else if (strcmp(step, "output") == 0) {
    ok = Output();
  } else {
    fprintf(stderr, "run_step: unknown step %s\n", step);
    return 2;
  }
  if (!ok) fprintf(stderr, "run_step %s: failed\n", step);
  return ok ? 0 : 1;
}
