// holdfile: holds a file as a virus scanner or the search indexer does for a moment, open
// for reading and sharing nothing, so that every other open, copy, deletion and rename over
// it meets a sharing violation (or access denied) meanwhile. For the tests of the run's
// waits (platform/services/held_files.h), in both builds.
//   holdfile PATH
// Prints "ready" on standard output and waits for a line on standard input; then waits
// until PATH can be opened so (it may not be there yet, or be open elsewhere), prints
// "held", and reads one more line: a number of milliseconds to hold it still. The end of the
// input lets go at once (or, before the hold, ends the program). Started ahead, the program
// takes its file within moments of being told, however long its start took. Exit 0 once
// let go, 1 when PATH could not be held within a minute, 2 on misuse.
#include <cstdio>
#include <cstdlib>

#include "platform/base/scoped_win32.h"
#include "platform/win32.h"

namespace {

const DWORD kGiveUpMs = 60000;

bool MayComeFree(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
         error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: holdfile PATH\n");
    return 2;
  }
  char line[64];
  std::fputs("ready\n", stdout);
  std::fflush(stdout);
  if (std::fgets(line, sizeof line, stdin) == nullptr) return 0;
  ScopedFileHandle held;
  for (DWORD waited = 0; !held && waited < kGiveUpMs; ++waited) {
    held.reset(CreateFileA(argv[1], GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                           nullptr));
    if (held) break;
    const DWORD error = GetLastError();
    if (!MayComeFree(error)) {
      std::fprintf(stderr, "holdfile: cannot open %s (%lu)\n", argv[1],
                   static_cast<unsigned long>(error));
      return 1;
    }
    Sleep(1);
  }
  if (!held) {
    std::fprintf(stderr, "holdfile: %s did not come free\n", argv[1]);
    return 1;
  }
  std::fputs("held\n", stdout);
  std::fflush(stdout);
  if (std::fgets(line, sizeof line, stdin) != nullptr) {
    const long ms = std::strtol(line, nullptr, 10);
    if (ms > 0) Sleep(static_cast<DWORD>(ms));
  }
  return 0;
}
