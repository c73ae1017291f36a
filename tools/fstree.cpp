// fstree: the folder-tree operations from the command line, for benchmarks and for the
// integration tests that build trees the unit tests cannot (symbolic links).
//   fstree copy SOURCE TARGET       CopyFolder, as the staging copy calls it
//   fstree delete FOLDER            DeleteFolder
//   fstree empty FOLDER [PATTERN]   EmptyFolder, recursive
//   fstree size FOLDER [PATTERN]    GetFolderSize, recursive: prints the bytes
//   fstree create FOLDER            CreateFolderTree: prints the last error on failure
// Prints "ok" or "failed" (or the size) and exits 0 on success, 1 on failure, 2 on misuse.
#include <cstdio>
#include <cstring>

#include "fsutil/folder_tree.h"

namespace {

int Report(bool ok) {
  std::printf("%s\n", ok ? "ok" : "failed");
  return ok ? 0 : 1;
}

int Usage() {
  std::fprintf(stderr,
               "usage: fstree copy SOURCE TARGET | delete FOLDER | empty FOLDER [PATTERN] |\n"
               "       size FOLDER [PATTERN] | create FOLDER\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  const char* command = argv[1];
  const char* pattern = argc > 3 ? argv[3] : nullptr;
  if (std::strcmp(command, "copy") == 0 && argc == 4) {
    return Report(CopyFolder(argv[2], argv[3], nullptr, 1));
  }
  if (std::strcmp(command, "delete") == 0 && argc == 3)
    return Report(DeleteFolder(argv[2], nullptr, 1));
  if (std::strcmp(command, "empty") == 0 && argc <= 4) {
    return Report(EmptyFolder(argv[2], 1, pattern, nullptr, 1));
  }
  if (std::strcmp(command, "size") == 0 && argc <= 4) {
    double size = GetFolderSize(argv[2], 1, pattern, nullptr, 1);
    std::printf("%.0f\n", size);
    return size < 0 ? 1 : 0;
  }
  if (std::strcmp(command, "create") == 0 && argc == 3) {
    if (CreateFolderTree(argv[2])) return Report(true);
    std::printf("failed %lu\n", static_cast<unsigned long>(GetLastError()));
    return 1;
  }
  return Usage();
}
