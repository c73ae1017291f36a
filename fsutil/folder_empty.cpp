// EmptyFolder: deletes a folder's content, files first by pattern, subfolders emptied and
// (without a pattern) removed.
#include "engine/file_task_pool.h"
#include "fsutil/folder_tree.h"
#include "fsutil/folder_walk.h"
#include "fsutil/link_attributes.h"
#include "platform/services/held_files.h"

using fsutil_walk::WalkState;

namespace {

using namespace fsutil_walk;

using engine_tasks::FileTaskPool;
using engine_tasks::TaskGroup;

// Each level's deletions are a group of their own: a failed deletion stops its level (and
// what lies below it) but not the levels above. An emptied subfolder is removed once every
// deletion below it is over, while the walk goes on with the next entries.
WalkState EmptyLevel(const char* folder, int recurse, const char* pattern, HANDLE cancelEvent,
                     int processMessages, FileTaskPool& pool, TaskGroup& group) {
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
  // One folder's deletions on one thread at a time (see TaskLane); folders side by side.
  engine_tasks::LaneScope lane(pool);
  bool filesSettled = passes == 1;
  auto handle = [&](int pass, const std::string& entryPath, const WIN32_FIND_DATAA& entry) {
    if (!IsFolder(entry)) {
      if (pass != 0) return;
      if (entry.dwFileAttributes & FILE_ATTRIBUTE_READONLY) {
        // Refused (attributes stay as they are), and the refusal stops the walk before
        // any later entry is handed out: done here, at once.
        state.ok = held_files::Delete(entryPath.c_str());
      } else {
        pool.Submit(group, engine_tasks::FileOperation::kDelete, entryPath, std::string(),
                    lane.get());
      }
      return;
    }
    if (recurse == 0 || (pass == 0 && passes == 2)) return;
    if (IsLinkedFolder(entry.dwFileAttributes)) {
      // Never entered: emptying it would delete what lies outside this tree.
      // Removing it removes the link alone.
      if (removeFolders) state.ok = held_files::RemoveFolder(entryPath.c_str());
      return;
    }
    TaskGroup* below = pool.OpenChild(group);
    WalkState sub =
        EmptyLevel(entryPath.c_str(), 1, pattern, cancelEvent, processMessages, pool, *below);
    if (sub.cancelled) {
      state.cancelled = true;
      pool.Seal(below);
    } else if (!sub.ok || !removeFolders) {
      // A subfolder that could not be emptied stays, and the walk goes on.
      pool.Seal(below);
    } else if (sub.keptDotName) {
      // Its removal is sure to fail and stops this level: here, at once, once the
      // deletions below are over (one of them failing leaves the folder, and goes on).
      below->Wait();
      const bool emptied = !below->OwnFailure();
      pool.Seal(below);
      if (emptied) state.ok = held_files::RemoveFolder(entryPath.c_str());
    } else {
      pool.Seal(below, entryPath);
    }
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
    TaskGroup group(pool);
    WalkState state =
        EmptyLevel(folder, recurse, pattern, cancelEvent, processMessages, pool, group);
    group.Wait();
    emptied = state.ok && !state.cancelled && !group.OwnFailure();
    // A failed deletion or removal comes before any step the walk made on this thread after it.
    error = group.OwnFailure() ? group.FirstError() : GetLastError();
  }
  // Joining the workers must not change what the caller reads with GetLastError.
  SetLastError(error);
  return emptied;
}
