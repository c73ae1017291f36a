// Cutting and joining the path strings of the archive classes: ANSI bytes, "\" separators,
// at most MAX_PATH bytes with the terminator. Every search steps over double-byte
// characters, so a trail byte 0x5C is never taken for a separator.
#pragma once

#include <cstddef>

#include "platform/base/dbcs_text.h"
#include "platform/win32.h"

// The four pieces of a path. The drive is the first two characters when the second is ":";
// the folder runs from there to the last "\" or "/" (included); the base name is the rest
// up to its last "."; the extension is from that "." on (empty when there is none).
struct PathParts {
  char drive[3];
  char folder[MAX_PATH];
  char baseName[MAX_PATH];
  char extension[MAX_PATH];
};

// False (parts empty) for a null path or one of MAX_PATH bytes or more.
bool SplitPath(const char* path, PathParts& parts);

// drive + ":"; folder + "\" unless empty or ending in a separator; base name; extension
// with a "." in front unless empty or already starting with one. Any piece may be null.
// False (out empty) when the result does not fit in outSize bytes.
bool ComposePath(char* out, size_t outSize, const char* drive, const char* folder,
                 const char* baseName, const char* extension);

// GetFullPathNameA into a MAX_PATH buffer; false when it fails or does not fit.
bool GetFullPath(const char* path, char* out);

// Copies a path string; false (out empty) when it is null or too long for MAX_PATH.
bool CopyPathString(char* out, const char* path);

// A path with neither a drive nor a leading separator: it names something below the
// current (or, for the archiver, the root) folder.
bool IsRelativePath(const char* path);

// True when the first strlen(root) bytes of path are root, compared case-insensitively a
// character at a time.
bool PathStartsWith(const char* path, const char* root);

// The last separator ("\" or "/") in the path, or null.
const char* LastSeparator(const char* path);

// The last component of a path (what follows its last separator).
const char* LastComponent(const char* path);
