#include "fsutil/folder_walk.h"

#include <cstring>

#include "fsutil/folder_tree.h"
#include "fsutil/path_limit.h"

namespace fsutil_walk {

namespace {

// Closes a search on every way out of a pass.
class SearchHandle {
 public:
  explicit SearchHandle(HANDLE handle) : handle_(handle) {}
  ~SearchHandle() {
    if (valid()) FindClose(handle_);
  }
  SearchHandle(const SearchHandle&) = delete;
  SearchHandle& operator=(const SearchHandle&) = delete;
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

bool HasText(const char* text) { return text != nullptr && text[0] != '\0'; }

std::string SearchSpecification(const char* folder, int pass, const char* pattern) {
  std::string spec = folder;
  AddTrailingBackslash(spec);
  spec += pass == 0 && HasText(pattern) ? pattern : "*.*";
  return spec;
}

}  // namespace

bool CancelRequested(HANDLE cancelEvent) {
  // The poll follows every entry, a failed one too; a null handle fails the wait and would
  // leave its own error where the caller looks for the failed step's.
  const DWORD kept = GetLastError();
  const bool cancelled = WaitForSingleObject(cancelEvent, 0) == WAIT_OBJECT_0;
  SetLastError(kept);
  return cancelled;
}

bool IsFolder(const WIN32_FIND_DATAA& entry) {
  return (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool IsLinkedFolder(DWORD attributes) {
  const DWORD linked = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & linked) == linked;
}

bool IsLinkedFolder(const WIN32_FIND_DATAA& entry) { return IsLinkedFolder(entry.dwFileAttributes); }

int PassCount(int recurse, const char* pattern) { return recurse != 0 && HasText(pattern) ? 2 : 1; }

void WalkPasses(const char* folder, int passCount, const char* pattern, HANDLE cancelEvent,
                int processMessages, bool stopOnFailure, WalkState& state,
                const EntryHandler& handler) {
  const std::string prefix = std::string(folder) + "\\";
  for (int pass = 0; pass < passCount; ++pass) {
    WIN32_FIND_DATAA entry;
    // A search specification too long for the system's buffers finds nothing, as a failed
    // FindFirstFileA does.
    const std::string spec = SearchSpecification(folder, pass, pattern);
    SearchHandle search(fsutil_path::FitsPathBuffer(spec) ? FindFirstFileA(spec.c_str(), &entry)
                                                          : INVALID_HANDLE_VALUE);
    if (search.valid()) {
      do {
        if (processMessages != 0) PumpMessages();
        // "." and "..", and every name that begins with a point, are left alone.
        if (entry.cFileName[0] != '.') {
          std::string entryPath = prefix + entry.cFileName;
          // An entry whose path the system cannot hold fails the walks that act on it;
          // the measuring walk needs no path for a file.
          if (!stopOnFailure || fsutil_path::FitsPathBuffer(entryPath)) {
            handler(pass, entryPath, entry);
          } else {
            state.ok = false;
          }
        } else if (strcmp(entry.cFileName, ".") != 0 && strcmp(entry.cFileName, "..") != 0) {
          state.keptDotName = true;
        }
        if (CancelRequested(cancelEvent)) state.cancelled = true;
      } while (!state.cancelled && (state.ok || !stopOnFailure) &&
               FindNextFileA(search.get(), &entry));
    }
    if (state.cancelled || !state.ok) return;
  }
}

}  // namespace fsutil_walk
