// EmptyFolder: deletes a folder's content, files first by pattern, subfolders emptied and
// (without a pattern) removed.
#include "fsutil/file_task_pool.h"
#include "fsutil/folder_tree.h"
#include "fsutil/folder_walk.h"

using fsutil_walk::WalkState;

namespace {

using namespace fsutil_walk;

using fsutil_tasks::FileTaskPool;
using fsutil_tasks::TaskGroup;

// Each level's deletions are a group of their own: a failed deletion stops its level (and
// what lies below it) but not the levels above, and the level's folder is removed only
// once every deletion below it is over.
WalkState EmptyLevel(const char* folder, int recurse, const char* pattern, HANDLE cancelEvent,
                     int processMessages, FileTaskPool& pool, TaskGroup* parent) {
  WalkState state;
  DWORD attributes = GetFileAttributesA(folder);
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    state.ok = false;
    return state;
  }
  const int passes = PassCount(recurse, pattern);
  if (CancelRequested(cancelEvent)) {
    state.cancelled = true;
    pool.Stop();
    return state;
  }
  const bool removeFolders = pattern == nullptr || pattern[0] == '\0';
  TaskGroup group(pool, parent);
  bool filesSettled = passes == 1;
  auto handle = [&](int pass, const std::string& entryPath, const WIN32_FIND_DATAA& entry) {
    if (!IsFolder(entry)) {
      if (pass != 0) return;
      if (entry.dwFileAttributes & FILE_ATTRIBUTE_READONLY) {
        // Refused (attributes stay as they are), and the refusal stops the walk before
        // any later entry is handed out: done here, at once.
        state.ok = DeleteFileA(entryPath.c_str()) != 0;
      } else {
        pool.Submit(group, fsutil_tasks::FileOperation::kDelete, entryPath);
      }
      return;
    }
    if (recurse == 0 || (pass == 0 && passes == 2)) return;
    if (IsLinkedFolder(entry)) {
      // Never entered: emptying it would delete what lies outside this tree.
      // Removing it removes the link alone.
      if (removeFolders) state.ok = RemoveDirectoryA(entryPath.c_str()) != 0;
      return;
    }
    WalkState sub = EmptyLevel(entryPath.c_str(), 1, pattern, cancelEvent, processMessages, pool, &group);
    if (sub.cancelled) {
      state.cancelled = true;
    } else if (sub.ok && removeFolders && !group.Failed()) {
      state.ok = RemoveDirectoryA(entryPath.c_str()) != 0;
    }
    // A subfolder that could not be emptied stays, and the walk goes on.
  };
  WalkPasses(folder, passes, pattern, cancelEvent, processMessages, true, state,
             [&](int pass, const std::string& entryPath, const WIN32_FIND_DATAA& entry) {
               // The subfolders' pass begins only when the first pass's deletions are over.
               if (pass == 1 && !filesSettled) {
                 group.Wait();
                 filesSettled = true;
               }
               if (!group.Failed()) handle(pass, entryPath, entry);
               if (group.Failed()) state.ok = false;
             });
  if (state.cancelled) pool.Stop();
  group.Wait();
  if (group.OwnFailure()) {
    state.ok = false;
    // What the caller reads is the error of the deletion that failed.
    SetLastError(group.FirstError());
  }
  return state;
}

}  // namespace

bool EmptyFolder(const char* folder, int recurse, const char* pattern, HANDLE cancelEvent,
                 int processMessages) {
  if (folder == nullptr) return false;
  bool emptied;
  DWORD error;
  {
    FileTaskPool pool;
    WalkState state = EmptyLevel(folder, recurse, pattern, cancelEvent, processMessages, pool, nullptr);
    emptied = state.ok && !state.cancelled;
    error = GetLastError();
  }
  // Joining the workers must not change what the caller reads with GetLastError.
  SetLastError(error);
  return emptied;
}
