// Extraction of arbitrary archives into a scratch folder: nothing is ever created, changed
// or removed outside the target folder (the guard stops the run at the first such call),
// no crash or hang, and a successful ExtractAll leaves only regular files and folders.
// The target holds links to a folder outside it ("link", "LINK2") and a dangling link to a
// file there ("flink"): nothing may arrive through them (the guard sees only the path as
// written, so the folder behind them is checked to stay empty). The other ways of
// reaching entries (by index, by name, bare name, extension filter) run on the same archive.
#include <dirent.h>
#include <sys/resource.h>
#include <signal.h>
#include <unistd.h>

#include <set>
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

// The links this target lays out in the target folder, and where they lead.
const std::set<std::string> kOwnLinks = {"link", "LINK2", "flink"};

void MakeLinks(const std::string& out, const std::string& outside) {
  mkdir(outside.c_str(), 0700);
  if (symlink(outside.c_str(), (out + "/link").c_str()) != 0 ||
      symlink(outside.c_str(), (out + "/LINK2").c_str()) != 0 ||
      symlink((outside + "/file.txt").c_str(), (out + "/flink").c_str()) != 0) {
    perror("symlink");
    abort();
  }
}

void CheckOutsideEmpty(const std::string& outside) {
  DIR* dir = opendir(outside.c_str());
  if (dir == nullptr) fuzz_scratch::Finding("the folder behind the links is gone: " + outside);
  while (struct dirent* e = readdir(dir)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    closedir(dir);
    fuzz_scratch::Finding("an entry arrived through a link in the target: " + outside + "/" + name);
  }
  closedir(dir);
}

// Only regular files and folders below the target (besides our own links at its top).
void CheckTree(const std::string& folder, bool top = false) {
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return;
  while (struct dirent* e = readdir(dir)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    if (top && kOwnLinks.count(name) != 0) continue;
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
  const std::string outside = scratch + "/outside";
  fuzz_scratch::WriteFile(archive, data, size);
  mkdir(out.c_str(), 0700);
  MakeLinks(out, outside);
  const uint8_t control = size > 0 ? data[size - 1] : 0;
  {
    fuzz_guard::Armed guard(out);
    CUnzipper::ExtractArchive(archive.c_str(), out.c_str(), (control & 1) != 0);
    // Half of the inputs only: extraction is the costly part.
    if ((control & 0x20) == 0) ExtractOneByOne(archive, out, control);
  }
  CheckOutsideEmpty(outside);
  CheckTree(out, true);
  fuzz_scratch::RemoveTree(out);
  fuzz_scratch::RemoveTree(outside);
  remove(archive.c_str());
  return 0;
}
