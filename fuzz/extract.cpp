// Extraction of arbitrary archives into a scratch folder: nothing is ever created, changed
// or removed outside the target folder (the guard stops the run at the first such call),
// no crash or hang, and a successful ExtractAll leaves only regular files and folders.
// The other ways of reaching entries (by index, by name, bare name, extension filter) run
// on the same archive.
#include <dirent.h>
#include <sys/resource.h>
#include <signal.h>

#include <string>

#include "archive/unzipper.h"
#include "fuzz/fuzz_guard.h"
#include "fuzz/fuzz_scratch.h"

namespace {

using fuzz_scratch::Finding;

void Setup() {
  static bool done = false;
  if (done) return;
  done = true;
  // A tiny archive may inflate to gigabytes: one file may grow to 16 MiB, a longer write
  // fails like a full disk (EFBIG instead of the signal).
  signal(SIGXFSZ, SIG_IGN);
  struct rlimit limit = {16u << 20, 16u << 20};
  setrlimit(RLIMIT_FSIZE, &limit);
}

// Only regular files and folders below the target.
void CheckTree(const std::string& folder) {
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return;
  while (struct dirent* e = readdir(dir)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    std::string path = folder + "/" + name;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      CheckTree(path);
    } else if (!S_ISREG(st.st_mode)) {
      closedir(dir);
      Finding("extraction made something that is neither file nor folder: " + path);
    }
  }
  closedir(dir);
}

// Entries one by one by index (and by bare name), into a folder that does not exist yet
// and is given with a final "\"; then the extension filter, the index bounds and the
// output folder.
void ExtractOneByOne(const std::string& archive, const std::string& out, uint8_t control) {
  CUnzipper unzipper(archive.c_str());
  const int32_t count = unzipper.GetEntryCount();
  UnzipEntryInfo info;
  for (int32_t i = 0; i < count && i < 16; ++i) {
    if (unzipper.GetEntryInfo(i, info) && (control & 2)) unzipper.GoToEntry(info.entryName, true);
    unzipper.ExtractEntry(i, (out + "/one\\").c_str(), (control & 4) != 0);
  }
  if (unzipper.GoToFirstEntry("txt")) unzipper.GoToNextEntry("txt");
  unzipper.GoToEntry(-1);
  unzipper.GoToEntry(count);
  if ((control & 0x18) == 0 && unzipper.SetOutputFolder((out + "/two").c_str())) {
    unzipper.ExtractAllToOutput(false);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Setup();
  const std::string scratch = fuzz_scratch::Folder();
  const std::string archive = scratch + "/in.zip";
  const std::string out = scratch + "/out";
  fuzz_scratch::WriteFile(archive, data, size);
  mkdir(out.c_str(), 0700);
  const uint8_t control = size > 0 ? data[size - 1] : 0;
  {
    fuzz_guard::Armed guard(out);
    CUnzipper::ExtractArchive(archive.c_str(), out.c_str(), (control & 1) != 0);
    // Half of the inputs only: extraction is the costly part.
    if ((control & 0x20) == 0) ExtractOneByOne(archive, out, control);
  }
  CheckTree(out);
  fuzz_scratch::RemoveTree(out);
  remove(archive.c_str());
  return 0;
}
