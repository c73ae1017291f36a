// CopyFolderTree and CopyFolder: a folder's content into another folder, existing files
// replaced, subfolders copied whole.
#include <cctype>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "engine/file_task_pool.h"
#include "fsutil/device_name.h"
#include "fsutil/folded_path.h"
#include "fsutil/folder_tree.h"
#include "fsutil/folder_time.h"
#include "fsutil/folder_walk.h"
#include "fsutil/link_attributes.h"
#include "fsutil/path_limit.h"
#include "platform/base/dbcs_text.h"

using fsutil_walk::WalkState;

namespace {

// A target inside the source (or the source itself) would be walked while it is written,
// each copy holding the next, until paths grow too long.
bool TargetInsideSource(const char* source, const char* target) {
  const std::string from = FoldedPath(source), to = FoldedPath(target);
  // Full paths the system's buffers cannot hold are not compared: such a copy fails anyway.
  if (from.empty() || to.empty() || from.size() >= MAX_PATH || to.size() >= MAX_PATH) return false;
  return InsideFolder(to, from) != 0;
}

// Two names of one folder that differ only in case name one target on a system that
// matches names case-insensitively, where the later copy must replace the earlier; the
// search delivers such names one after the other, and the later one waits for the copies
// handed out before it.
bool SameNameButCase(const std::string& previous, const char* name) {
  if (previous.size() != strlen(name)) return false;
  for (size_t i = 0; i < previous.size();) {
    const size_t n = dbcs::CharLength(previous.c_str() + i);
    if (n == 2) {
      if (previous[i] != name[i] || previous[i + 1] != name[i + 1]) return false;
    } else if (toupper(static_cast<unsigned char>(previous[i])) !=
               toupper(static_cast<unsigned char>(name[i]))) {
      return false;
    }
    i += n;
  }
  return true;
}

// One walk's file copies go to the workers as one group: a failed copy anywhere ends the
// walk at every level, as it does when the copies are made one by one.
struct CopyTasks {
  engine_tasks::FileTaskPool& pool;
  engine_tasks::TaskGroup& group;
  // Every folder copied, source and target, for their times once all copies are done.
  std::vector<std::pair<std::string, std::string>> folders;
};

// Each target folder gets its source folder's last-write time, once nothing more is
// created in it: the copy then leaves the tree's folders as the source has them, and an
// archive of it depends on the source alone. A time that cannot be set leaves the folder
// with the time of its copy; the content is what counts for the copy's result.
void GiveFoldersTheirSourcesTimes(const CopyTasks& tasks) {
  const DWORD kept = GetLastError();
  for (const auto& folder : tasks.folders) {
    CopyFolderLastWriteTime(folder.first.c_str(), folder.second.c_str());
  }
  SetLastError(kept);
}

WalkState CopyLevel(const char* source, const char* target, int recurse, const char* pattern,
                    HANDLE cancelEvent, int processMessages, CopyTasks& tasks) {
  WalkState state;
  // The target tree comes first, also when the source turns out to be missing.
  if (!CreateFolderTree(target) || GetFileAttributesA(source) == INVALID_FILE_ATTRIBUTES) {
    state.ok = false;
    return state;
  }
  const int passes = fsutil_walk::PassCount(recurse, pattern);
  if (fsutil_walk::CancelRequested(cancelEvent)) {
    state.cancelled = true;
    tasks.pool.Stop();
    return state;
  }
  tasks.folders.emplace_back(source, target);
  // This folder's copies run in walk order on one thread at a time.
  engine_tasks::LaneScope lane(tasks.pool);
  const std::string targetPrefix = std::string(target) + "\\";
  std::string previousName;
  bool filesSettled = passes == 1;
  fsutil_walk::WalkPasses(
      source, passes, pattern, cancelEvent, processMessages, true, state,
      [&](int pass, const std::string& entryPath, const WIN32_FIND_DATAA& entry) {
        // The subfolders' pass begins only when every file copy of the first has ended well.
        if (pass == 1 && !filesSettled) {
          tasks.group.Wait();
          filesSettled = true;
        }
        if (tasks.group.Failed()) {
          state.ok = false;
          return;
        }
        if (SameNameButCase(previousName, entry.cFileName)) tasks.group.Wait();
        previousName = entry.cFileName;
        const std::string targetPath = targetPrefix + entry.cFileName;
        if (!fsutil_path::FitsPathBuffer(targetPath)) {
          state.ok = false;
          return;
        }
        // A copy to a device name writes to the device on Windows, and the file is lost;
        // Wine opens the device even for reading such a source. Refused alike everywhere.
        if (NamesDevice(entry.cFileName)) {
          SetLastError(ERROR_INVALID_NAME);
          state.ok = false;
          return;
        }
        if (!fsutil_walk::IsFolder(entry)) {
          // Files only in the first pass; the second pass is for the subfolders.
          if (pass == 0) {
            tasks.pool.Submit(tasks.group, engine_tasks::FileOperation::kCopy, entryPath,
                              targetPath, lane.get());
            if (tasks.group.Failed()) state.ok = false;
          }
          return;
        }
        if (recurse == 0 || (pass == 0 && passes == 2)) return;
        if (IsLinkedFolder(entry.dwFileAttributes)) {
          // A linked folder cannot be copied faithfully and is never entered; copying
          // without it would report an incomplete copy as a success.
          state.ok = false;
          return;
        }
        // Subfolders are copied whole, without the pattern, with messages pumped.
        WalkState sub =
            CopyLevel(entryPath.c_str(), targetPath.c_str(), 1, nullptr, cancelEvent, 1, tasks);
        state.ok = sub.ok && !sub.cancelled;
        if (sub.cancelled) state.cancelled = true;
      });
  if (state.cancelled) tasks.pool.Stop();
  return state;
}

}  // namespace

bool CopyFolderTree(const char* source, const char* target, int recurse, const char* pattern,
                    HANDLE cancelEvent, int processMessages) {
  if (source == nullptr || target == nullptr || TargetInsideSource(source, target)) return false;
  bool copied;
  DWORD error;
  {
    engine_tasks::FileTaskPool pool;
    engine_tasks::TaskGroup group(pool);
    CopyTasks tasks{pool, group, {}};
    WalkState state =
        CopyLevel(source, target, recurse, pattern, cancelEvent, processMessages, tasks);
    group.Wait();
    copied = state.ok && !state.cancelled && !group.OwnFailure();
    // A failed copy comes before any step the walk made on this thread after it.
    error = group.OwnFailure() ? group.FirstError() : GetLastError();
    if (copied) GiveFoldersTheirSourcesTimes(tasks);
  }
  // Joining the workers must not change what the caller reads with GetLastError.
  SetLastError(error);
  return copied;
}

bool CopyFolder(const char* source, const char* target, HANDLE cancelEvent, int processMessages) {
  return CopyFolderTree(source, target, 1, nullptr, cancelEvent, processMessages);
}
