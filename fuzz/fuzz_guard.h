// A watch over what a fuzz target writes. The fuzz programs are linked with
// -Wl,--wrap=open,mkdir,... (fuzz/CMakeLists.txt): every such call of our code (the POSIX
// layer, minizip's file functions) lands here first. While a guard is armed, a call that
// creates, changes or removes anything outside the guard's folder stops the run with a
// report, which libFuzzer records as a crash. Reads go through untouched.
//
// Include this header in exactly one file of each fuzz program: it defines the wrappers
// (unless FUZZ_GUARD_NO_WRAPPERS is defined).
#pragma once

#include <fcntl.h>
#include <limits.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

extern "C" {
int __real_open(const char* path, int flags, ...);
int __real_mkdir(const char* path, mode_t mode);
int __real_rename(const char* from, const char* to);
int __real_unlink(const char* path);
int __real_rmdir(const char* path);
int __real_mkstemp(char* pattern);
FILE* __real_fopen(const char* path, const char* mode);
int __real_chmod(const char* path, mode_t mode);
int __real_utimensat(int dirfd, const char* path, const struct timespec times[2], int flags);
int __real_truncate(const char* path, off_t length);
int __real_symlink(const char* target, const char* path);
int __real_link(const char* from, const char* to);
}

namespace fuzz_guard {

// The folder inside which writes are allowed while armed ("" = disarmed).
inline std::string& AllowedRoot() {
  static std::string root;
  return root;
}

// The absolute form of a path, "." and ".." folded lexically. Nothing the targets write
// is a symbolic link, so the lexical form is the one the kernel resolves.
inline std::string Absolute(const char* path) {
  std::string text;
  if (path[0] != '/') {
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) == nullptr) return std::string();
    text = cwd;
    text += '/';
  }
  text += path;
  std::vector<std::string> parts;
  size_t i = 0;
  while (i <= text.size()) {
    size_t j = text.find('/', i);
    if (j == std::string::npos) j = text.size();
    std::string part = text.substr(i, j - i);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    i = j + 1;
  }
  std::string out;
  for (const std::string& p : parts) out += "/" + p;
  return out.empty() ? "/" : out;
}

// libFuzzer's own files: the unit it saves when a run crashes, times out or runs out of
// memory ("crash-" and a SHA-1), written while the guard may still be armed.
inline bool IsFuzzerArtifact(const std::string& path) {
  size_t slash = path.find_last_of('/');
  std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1);
  size_t dash = name.rfind('-');
  if (dash == std::string::npos || name.size() - dash - 1 != 40) return false;
  for (const char* kind : {"crash-", "timeout-", "oom-", "leak-", "slow-unit-", "mismatch-"}) {
    size_t n = strlen(kind);
    if (dash + 1 >= n && name.compare(dash + 1 - n, n, kind) == 0) return true;
  }
  return false;
}

inline void Check(const char* what, const char* path) {
  std::string& root = AllowedRoot();
  if (root.empty() || path == nullptr) return;
  std::string full = Absolute(path);
  if (full.size() > root.size() && full.compare(0, root.size(), root) == 0 &&
      full[root.size()] == '/') {
    return;
  }
  if (IsFuzzerArtifact(full)) return;
  fprintf(stderr, "fuzz_guard: %s outside %s: %s (as given: %s)\n", what, root.c_str(),
          full.c_str(), path);
  root.clear();  // let libFuzzer save the input
  abort();
}

// Arms the guard for its lifetime; `root` must be an absolute path without "." or "..".
class Armed {
 public:
  explicit Armed(const std::string& root) { AllowedRoot() = root; }
  ~Armed() { AllowedRoot().clear(); }
  Armed(const Armed&) = delete;
  Armed& operator=(const Armed&) = delete;
};

}  // namespace fuzz_guard

// Programs linked without the wraps (make_seeds) use the guard's state only.
#ifndef FUZZ_GUARD_NO_WRAPPERS
extern "C" {

// Called by the sanitizers before they report: the guard steps aside so that libFuzzer can
// write the crashing input.
void __sanitizer_report_error_summary(const char* summary) {
  fuzz_guard::AllowedRoot().clear();
  fprintf(stderr, "%s\n", summary);
}
void __asan_on_error() { fuzz_guard::AllowedRoot().clear(); }

int __wrap_open(const char* path, int flags, ...) {
  mode_t mode = 0;
  if (flags & (O_CREAT | O_TMPFILE)) {
    va_list args;
    va_start(args, flags);
    mode = static_cast<mode_t>(va_arg(args, int));
    va_end(args);
  }
  if ((flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC)) != 0)
    fuzz_guard::Check("open for writing", path);
  return __real_open(path, flags, mode);
}
int __wrap_mkdir(const char* path, mode_t mode) {
  fuzz_guard::Check("mkdir", path);
  return __real_mkdir(path, mode);
}
int __wrap_rename(const char* from, const char* to) {
  fuzz_guard::Check("rename from", from);
  fuzz_guard::Check("rename to", to);
  return __real_rename(from, to);
}
int __wrap_unlink(const char* path) {
  fuzz_guard::Check("unlink", path);
  return __real_unlink(path);
}
int __wrap_rmdir(const char* path) {
  fuzz_guard::Check("rmdir", path);
  return __real_rmdir(path);
}
int __wrap_mkstemp(char* pattern) {
  fuzz_guard::Check("mkstemp", pattern);
  return __real_mkstemp(pattern);
}
FILE* __wrap_fopen(const char* path, const char* mode) {
  if (mode != nullptr && (strchr(mode, 'w') || strchr(mode, 'a') || strchr(mode, '+'))) {
    fuzz_guard::Check("fopen for writing", path);
  }
  return __real_fopen(path, mode);
}
int __wrap_chmod(const char* path, mode_t mode) {
  fuzz_guard::Check("chmod", path);
  return __real_chmod(path, mode);
}
int __wrap_utimensat(int dirfd, const char* path, const struct timespec times[2], int flags) {
  if (dirfd == AT_FDCWD || (path != nullptr && path[0] == '/'))
    fuzz_guard::Check("utimensat", path);
  return __real_utimensat(dirfd, path, times, flags);
}
int __wrap_truncate(const char* path, off_t length) {
  fuzz_guard::Check("truncate", path);
  return __real_truncate(path, length);
}
int __wrap_symlink(const char* target, const char* path) {
  fuzz_guard::Check("symlink", path);
  return __real_symlink(target, path);
}
int __wrap_link(const char* from, const char* to) {
  fuzz_guard::Check("link", to);
  return __real_link(from, to);
}

}  // extern "C"
#endif  // FUZZ_GUARD_NO_WRAPPERS
