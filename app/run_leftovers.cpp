#include "app/run_leftovers.h"

#include "app/clear_read_only.h"
#include "fsutil/link_attributes.h"
#include "platform/services/held_files.h"
#include "platform/services/last_failure.h"
#include "platform/services/place_attributes.h"
#include "platform/win32.h"

namespace {

bool Has(DWORD attributes, DWORD bit) { return (attributes & bit) != 0; }

}  // namespace

void RemoveLeftoverFolder(const char* path) {
  const DWORD attributes = PlaceAttributes(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) return;
  if (IsLink(attributes)) {
    RemoveLinkItself(path, attributes);
  } else if (Has(attributes, FILE_ATTRIBUTE_DIRECTORY)) {
    DeleteFolderClearingReadOnly(path);
  }
}

void RemoveLeftoverFile(const char* path) {
  const DWORD attributes = PlaceAttributes(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) return;
  if (IsLink(attributes)) {
    RemoveLinkItself(path, attributes);
    return;
  }
  if (Has(attributes, FILE_ATTRIBUTE_DIRECTORY)) return;
  if (held_files::Delete(path) || !Has(attributes, FILE_ATTRIBUTE_READONLY)) return;
  SetFileAttributesA(path, FILE_ATTRIBUTE_NORMAL);
  held_files::Delete(path);
}

bool ClearOutputPlace(const char* path) {
  const DWORD attributes = PlaceAttributes(path);
  if (IsLink(attributes)) {
    if (RemoveLinkItself(path, attributes)) return true;
    last_failure::NoteLastError("cannot remove the link", path);
    return false;
  }
  if (attributes == INVALID_FILE_ATTRIBUTES || Has(attributes, FILE_ATTRIBUTE_DIRECTORY) ||
      !IsPipeOrSocketAt(path) || DeleteFileA(path)) {
    return true;
  }
  last_failure::Note("cannot remove", path, ERROR_ACCESS_DENIED,
                     "a pipe or socket, which this system cannot remove");
  return false;
}
