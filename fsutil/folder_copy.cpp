// CopyFolderTree and CopyFolder: a folder's content into another folder, existing files
// replaced, subfolders copied whole.
#include "fsutil/folder_tree.h"
#include "fsutil/folder_walk.h"
#include "fsutil/mbcs_text.h"

using fsutil_walk::WalkState;

namespace {

// The full path, ended with "\" and with its single-byte letters in upper case, so that
// two spellings of one folder compare equal.
std::string ComparableFullPath(const char* path) {
  char full[MAX_PATH];
  DWORD length = GetFullPathNameA(path, MAX_PATH, full, nullptr);
  if (length == 0 || length >= MAX_PATH) return std::string();
  std::string folded;
  for (DWORD i = 0; i < length;) {
    size_t n = fsutil_text::CharLength(full + i);
    char c = full[i];
    if (n == 1 && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    folded += c;
    if (n == 2) folded += full[i + 1];
    i += static_cast<DWORD>(n);
  }
  AddTrailingBackslash(folded);
  return folded;
}

// A target inside the source (or the source itself) would be walked while it is written,
// each copy holding the next, until paths grow too long.
bool TargetInsideSource(const char* source, const char* target) {
  std::string from = ComparableFullPath(source), to = ComparableFullPath(target);
  return !from.empty() && to.compare(0, from.size(), from) == 0;
}

WalkState CopyLevel(const char* source, const char* target, int recurse, const char* pattern,
                    HANDLE cancelEvent, int processMessages) {
  WalkState state;
  // The target tree comes first, also when the source turns out to be missing.
  if (!CreateFolderTree(target) || GetFileAttributesA(source) == INVALID_FILE_ATTRIBUTES) {
    state.ok = false;
    return state;
  }
  const int passes = fsutil_walk::PassCount(recurse, pattern);
  if (fsutil_walk::CancelRequested(cancelEvent)) {
    state.cancelled = true;
    return state;
  }
  const std::string targetPrefix = std::string(target) + "\\";
  fsutil_walk::WalkPasses(
      source, passes, pattern, cancelEvent, processMessages, true, state,
      [&](int pass, const std::string& entryPath, const WIN32_FIND_DATAA& entry) {
        const std::string targetPath = targetPrefix + entry.cFileName;
        if (!fsutil_walk::IsFolder(entry)) {
          // Files only in the first pass; the second pass is for the subfolders.
          if (pass == 0) state.ok = CopyFileA(entryPath.c_str(), targetPath.c_str(), FALSE) != 0;
          return;
        }
        if (recurse == 0 || (pass == 0 && passes == 2)) return;
        if (fsutil_walk::IsLinkedFolder(entry)) {
          // A linked folder cannot be copied faithfully and is never entered; copying
          // without it would report an incomplete copy as a success.
          state.ok = false;
          return;
        }
        // Subfolders are copied whole, without the pattern, with messages pumped.
        WalkState sub = CopyLevel(entryPath.c_str(), targetPath.c_str(), 1, nullptr, cancelEvent, 1);
        state.ok = sub.ok && !sub.cancelled;
        if (sub.cancelled) state.cancelled = true;
      });
  return state;
}

}  // namespace

bool CopyFolderTree(const char* source, const char* target, int recurse, const char* pattern,
                    HANDLE cancelEvent, int processMessages) {
  if (source == nullptr || target == nullptr || TargetInsideSource(source, target)) return false;
  WalkState state = CopyLevel(source, target, recurse, pattern, cancelEvent, processMessages);
  return state.ok && !state.cancelled;
}

bool CopyFolder(const char* source, const char* target, HANDLE cancelEvent, int processMessages) {
  return CopyFolderTree(source, target, 1, nullptr, cancelEvent, processMessages);
}
