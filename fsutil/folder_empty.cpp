// EmptyFolder: deletes a folder's content, files first by pattern, subfolders emptied and
// (without a pattern) removed.
#include "fsutil/folder_tree.h"
#include "fsutil/folder_walk.h"

using fsutil_walk::WalkState;

namespace {

using namespace fsutil_walk;

WalkState EmptyLevel(const char* folder, int recurse, const char* pattern, HANDLE cancelEvent,
                     int processMessages) {
  WalkState state;
  DWORD attributes = GetFileAttributesA(folder);
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    state.ok = false;
    return state;
  }
  const int passes = PassCount(recurse, pattern);
  if (CancelRequested(cancelEvent)) {
    state.cancelled = true;
    return state;
  }
  const bool removeFolders = pattern == nullptr || pattern[0] == '\0';
  WalkPasses(folder, passes, pattern, cancelEvent, processMessages, true, state,
             [&](int pass, const std::string& entryPath, const WIN32_FIND_DATAA& entry) {
               if (!IsFolder(entry)) {
                 // Attributes stay as they are: a read-only file stops the walk.
                 if (pass == 0) state.ok = DeleteFileA(entryPath.c_str()) != 0;
                 return;
               }
               if (recurse == 0 || (pass == 0 && passes == 2)) return;
               if (IsLinkedFolder(entry)) {
                 // Never entered: emptying it would delete what lies outside this tree.
                 // Removing it removes the link alone.
                 if (removeFolders) state.ok = RemoveDirectoryA(entryPath.c_str()) != 0;
                 return;
               }
               WalkState sub = EmptyLevel(entryPath.c_str(), 1, pattern, cancelEvent, processMessages);
               if (sub.cancelled) {
                 state.cancelled = true;
               } else if (sub.ok && removeFolders) {
                 state.ok = RemoveDirectoryA(entryPath.c_str()) != 0;
               }
               // A subfolder that could not be emptied stays, and the walk goes on.
             });
  return state;
}

}  // namespace

bool EmptyFolder(const char* folder, int recurse, const char* pattern, HANDLE cancelEvent,
                 int processMessages) {
  if (folder == nullptr) return false;
  WalkState state = EmptyLevel(folder, recurse, pattern, cancelEvent, processMessages);
  return state.ok && !state.cancelled;
}
