// The one rule for "is this a link": a symbolic link or a junction, to a file or to a
// folder, carries FILE_ATTRIBUTE_REPARSE_POINT, and the attributes of a link are its own,
// never its target's. Wine 8 shows a Unix symbolic link to a folder as 0x410 (a linked
// folder) but one to a file as 0x20, a plain file: there a file link is handled like the
// file it points to.
#pragma once

#include "platform/win32.h"

// attributes as GetFileAttributesA or a search gives them; INVALID_FILE_ATTRIBUTES
// (nothing there) is no link.
inline bool IsLink(DWORD attributes) {
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// A link to a folder: no walk enters one, so a link to one of its own parents can never
// make a walk loop or leave the tree it was given.
inline bool IsLinkedFolder(DWORD attributes) {
  return IsLink(attributes) && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}
