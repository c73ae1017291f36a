// ziptool: the archive classes from the command line, for people and for the integration
// tests of both builds.
//
//   ziptool contents FOLDER [--flatten]   FOLDER's contents into FOLDER.zip
//   ziptool whole FOLDER [--flatten]      FOLDER itself, as its own top entry
//   ziptool single FILE                   one file into FILE.zip (its extension replaced)
//   ziptool add ARCHIVE ROOT|- [--append] [--flatten] PATH...
//                                         the object interface: files and folders (by
//                                         their full paths) under ROOT ("-": none)
//   ziptool list ARCHIVE                  one line per entry
//   ziptool extract ARCHIVE [FOLDER] [--flatten]
//   ziptool extract-entry ARCHIVE NAME FOLDER [--bare] [--flatten]
//
// --threads N (any command): deflate folder walks on N threads (default: one per
// processor the process may run on; 1 adds everything on the calling thread).
// Prints "ok" or "failed (error N)" last and exits 0 or 1 (2 for a bad command line).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "archive/unzipper.h"
#include "archive/zipper.h"
#include "platform/win32.h"

namespace {

struct Arguments {
  std::vector<const char*> positional;
  bool flatten = false;
  bool append = false;
  bool bare = false;
  bool badThreads = false;
};

Arguments Parse(int argc, char* argv[]) {
  Arguments a;
  for (int i = 2; i < argc; ++i) {
    if (strcmp(argv[i], "--flatten") == 0) {
      a.flatten = true;
    } else if (strcmp(argv[i], "--append") == 0) {
      a.append = true;
    } else if (strcmp(argv[i], "--bare") == 0) {
      a.bare = true;
    } else if (strcmp(argv[i], "--threads") == 0) {
      char* end = nullptr;
      long n = i + 1 < argc ? strtol(argv[i + 1], &end, 10) : 0;
      if (n < 1 || n > 1024 || end == nullptr || *end != '\0') {
        a.badThreads = true;
      } else {
        CZipper::SetWorkerCount(static_cast<unsigned>(n));
      }
      ++i;
    } else {
      a.positional.push_back(argv[i]);
    }
  }
  return a;
}

int Report(bool ok) {
  if (ok) {
    printf("ok\n");
  } else {
    printf("failed (error %lu)\n", static_cast<unsigned long>(GetLastError()));
  }
  return ok ? 0 : 1;
}

int Usage() {
  fprintf(stderr,
          "usage: ziptool contents|whole FOLDER [--flatten] [--threads N]\n"
          "       ziptool single FILE\n"
          "       ziptool add ARCHIVE ROOT [--append] PATH...\n"
          "       ziptool list ARCHIVE\n"
          "       ziptool extract ARCHIVE [FOLDER] [--flatten]\n"
          "       ziptool extract-entry ARCHIVE NAME FOLDER [--bare] [--flatten]\n");
  return 2;
}

bool IsFolder(const char* path) {
  DWORD attributes = GetFileAttributesA(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

int Add(const Arguments& a) {
  if (a.positional.size() < 2) return Usage();
  const char* root = strcmp(a.positional[1], "-") == 0 ? nullptr : a.positional[1];
  CZipper zipper;
  if (!zipper.OpenArchive(a.positional[0], root, a.append)) return Report(false);
  bool ok = true;
  for (size_t i = 2; i < a.positional.size(); ++i) {
    // By full path: the archiver reads a relative one as the root folder itself.
    char path[MAX_PATH];
    DWORD n = GetFullPathNameA(a.positional[i], MAX_PATH, path, nullptr);
    if (n == 0 || n >= MAX_PATH) {
      ok = false;
      continue;
    }
    ok = (IsFolder(path) ? zipper.AddFolder(path, a.flatten, false)
                         : zipper.AddFile(path, a.flatten)) &&
         ok;
  }
  ZipperInfo info;
  zipper.GetInfo(info);
  printf("files %ld folders %ld bytes %lu\n", static_cast<long>(info.fileCount),
         static_cast<long>(info.folderCount), static_cast<unsigned long>(info.uncompressedBytes));
  ok = zipper.CloseArchive() && ok;
  return Report(ok);
}

int List(const Arguments& a) {
  if (a.positional.size() != 1) return Usage();
  CUnzipper unzipper;
  if (!unzipper.OpenArchive(a.positional[0])) return Report(false);
  bool more = unzipper.GoToFirstEntry(nullptr);
  while (more) {
    UnzipEntryInfo info;
    if (!unzipper.GetEntryInfo(info)) return Report(false);
    printf("%s\t%s\t%lu\t%lu\t%08lx\t%08lx\t%08lx\n", info.entryName,
           info.folderEntry ? "folder" : "file", static_cast<unsigned long>(info.uncompressedSize),
           static_cast<unsigned long>(info.compressedSize), static_cast<unsigned long>(info.crc),
           static_cast<unsigned long>(info.dosDateTime),
           static_cast<unsigned long>(info.externalAttributes));
    more = unzipper.GoToNextEntry(nullptr);
  }
  printf("entries %ld\n", static_cast<long>(unzipper.GetEntryCount()));
  return Report(true);
}

int ExtractEntry(const Arguments& a) {
  if (a.positional.size() != 3) return Usage();
  CUnzipper unzipper;
  if (!unzipper.OpenArchive(a.positional[0])) return Report(false);
  if (!unzipper.GoToEntry(a.positional[1], a.bare)) return Report(false);
  return Report(unzipper.ExtractCurrent(a.positional[2], a.flatten));
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc < 3) return Usage();
  std::string command = argv[1];
  Arguments a = Parse(argc, argv);
  if (a.badThreads) return Usage();
  if (command == "contents" && a.positional.size() == 1) {
    return Report(CZipper::ZipFolderContents(a.positional[0], a.flatten));
  }
  if (command == "whole" && a.positional.size() == 1) {
    return Report(CZipper::ZipFolderWhole(a.positional[0], a.flatten));
  }
  if (command == "single" && a.positional.size() == 1) {
    return Report(CZipper::ZipSingleFile(a.positional[0]));
  }
  if (command == "add") return Add(a);
  if (command == "list") return List(a);
  if (command == "extract" && (a.positional.size() == 1 || a.positional.size() == 2)) {
    const char* folder = a.positional.size() == 2 ? a.positional[1] : nullptr;
    return Report(CUnzipper::ExtractArchive(a.positional[0], folder, a.flatten));
  }
  if (command == "extract-entry") return ExtractEntry(a);
  return Usage();
}
