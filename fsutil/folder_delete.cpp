// DeleteFolder: a folder and everything in it.
#include "fsutil/folder_tree.h"
#include "fsutil/link_attributes.h"
#include "platform/services/held_files.h"

bool DeleteFolder(const char* folder, HANDLE cancelEvent, int processMessages) {
  if (folder == nullptr) return true;
  DWORD attributes = GetFileAttributesA(folder);
  // Nothing to remove; a file of that name is left alone.
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    return true;
  }
  // A linked folder goes as a link: what it points to is not ours to delete.
  if (IsLinkedFolder(attributes)) return held_files::RemoveFolder(folder);
  if (!EmptyFolder(folder, 1, nullptr, cancelEvent, processMessages)) return false;
  // Only the top folder's attributes are cleared, so a read-only folder can still go.
  SetFileAttributesA(folder, FILE_ATTRIBUTE_NORMAL);
  return held_files::RemoveFolder(folder);
}
