// GetFolderSize: the bytes of the files below a folder.
#include "fsutil/folder_tree.h"
#include "fsutil/folder_walk.h"
#include "fsutil/link_attributes.h"

using fsutil_walk::WalkState;

namespace {

double SizeLevel(const char* folder, int recurse, const char* pattern, HANDLE cancelEvent,
                 int processMessages, WalkState& state) {
  DWORD attributes = GetFileAttributesA(folder);
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    return 0;
  }
  if (fsutil_walk::CancelRequested(cancelEvent)) {
    state.cancelled = true;
    return 0;
  }
  double sum = 0;
  // One pass: with a pattern, only the subfolders whose names match it are entered.
  fsutil_walk::WalkPasses(folder, 1, pattern, cancelEvent, processMessages, false, state,
                          [&](int, const std::string& entryPath, const WIN32_FIND_DATAA& entry) {
                            if (IsLink(entry.dwFileAttributes)) {
                              // A link holds no bytes of its own; its target's belong to wherever
                              // it lies.
                            } else if (!fsutil_walk::IsFolder(entry)) {
                              sum += static_cast<double>(entry.nFileSizeHigh) * 4294967296.0 +
                                     static_cast<double>(entry.nFileSizeLow);
                            } else if (recurse != 0) {
                              sum += SizeLevel(entryPath.c_str(), 1, pattern, cancelEvent,
                                               processMessages, state);
                            }
                          });
  return sum;
}

}  // namespace

double GetFolderSize(const char* folder, int recurse, const char* pattern, HANDLE cancelEvent,
                     int processMessages) {
  if (folder == nullptr) return 0;
  WalkState state;
  double sum = SizeLevel(folder, recurse, pattern, cancelEvent, processMessages, state);
  return state.cancelled ? -1 : sum;
}
