// CopyFolderTree and CopyFolder: a folder's content into another folder, existing files
// replaced, subfolders copied whole.
#include "fsutil/folder_tree.h"
#include "fsutil/folder_walk.h"

using fsutil_walk::WalkState;

namespace {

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
  if (source == nullptr || target == nullptr) return false;
  WalkState state = CopyLevel(source, target, recurse, pattern, cancelEvent, processMessages);
  return state.ok && !state.cancelled;
}

bool CopyFolder(const char* source, const char* target, HANDLE cancelEvent, int processMessages) {
  return CopyFolderTree(source, target, 1, nullptr, cancelEvent, processMessages);
}
