// MoveFolderTree and MoveFolder: a copy, then the clean-up of the source.
#include "fsutil/folder_tree.h"

bool MoveFolderTree(const char* source, const char* target, int recurse, const char* pattern,
                    HANDLE cancelEvent, int processMessages) {
  if (!CopyFolderTree(source, target, recurse, pattern, cancelEvent, processMessages)) return false;
  // Once the copy is complete the clean-up is not cancellable, and what it leaves behind
  // does not undo the move: the content is at the target.
  EmptyFolder(source, recurse, pattern, nullptr, processMessages);
  return true;
}

bool MoveFolder(const char* source, const char* target, HANDLE cancelEvent, int processMessages) {
  return MoveFolderTree(source, target, 1, nullptr, cancelEvent, processMessages);
}
