// A scratch folder per fuzz process, on a memory file system by default (/dev/shm, or the
// folder named by DOVRANE_FUZZ_SCRATCH), removed when the process ends normally.
#pragma once

#include <ftw.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_guard.h"

namespace fuzz_scratch {

inline int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
  chmod(path, 0700);
  return remove(path);
}

// Removes a tree, the folder itself included.
inline void RemoveTree(const std::string& path) {
  nftw(path.c_str(), RemoveEntry, 64, FTW_DEPTH | FTW_PHYS);
}

inline void RemoveFolderAtExit();

inline const std::string& Folder() {
  static const std::string folder = [] {
    const char* base = getenv("DOVRANE_FUZZ_SCRATCH");
    std::string f = std::string(base && base[0] ? base : "/dev/shm") + "/dovrane-fuzz-" +
                    std::to_string(getpid());
    RemoveTree(f);
    if (mkdir(f.c_str(), 0700) != 0) {
      perror(f.c_str());
      abort();
    }
    atexit(RemoveFolderAtExit);
    return f;
  }();
  return folder;
}

inline void RemoveFolderAtExit() { RemoveTree(Folder()); }

inline void WriteFile(const std::string& path, const uint8_t* data, size_t size) {
  FILE* f = fopen(path.c_str(), "wb");
  if (f == nullptr || (size > 0 && fwrite(data, 1, size, f) != size) || fclose(f) != 0) {
    perror(path.c_str());
    abort();
  }
}

inline bool ReadFile(const std::string& path, std::vector<uint8_t>& bytes) {
  bytes.clear();
  FILE* f = fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  uint8_t buffer[65536];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, f)) > 0)
    bytes.insert(bytes.end(), buffer, buffer + got);
  fclose(f);
  return true;
}

// Stops the run with a message; libFuzzer keeps the input as a crash.
[[noreturn]] inline void Finding(const std::string& what) {
  fuzz_guard::AllowedRoot().clear();
  fprintf(stderr, "FINDING: %s\n", what.c_str());
  abort();
}

}  // namespace fuzz_scratch
