// What lies at one of the run's own places, told the way Windows tells it, and how to clear
// a link there without touching what it leads to. Natively our layer already answers as
// Windows does. Wine 8 does not: its attribute query shows a Unix link to a file as the
// file, does not see a dangling link at all (2), and fails on a Unix pipe or socket (87);
// and DeleteFileA or RemoveDirectoryA of a link there remove the link's target. The win32
// build finds those out for itself: a handle opened on the path that is not where the path
// names it is a link's target; a search that lists what the query cannot see is a pipe or
// a dangling link; a handle whose type is a pipe is one.
#pragma once

#include "platform/win32.h"

// GetFileAttributesA's answer with what it missed: FILE_ATTRIBUTE_REPARSE_POINT on a link
// (a dangling one is a file link, 0x420), and a pipe or socket as the file a search lists
// it as. INVALID_FILE_ATTRIBUTES with the query's error when nothing is there.
DWORD PlaceAttributes(const char* path);

// Whether anything lies at the path, what the attribute query does not see included; the
// query's error when nothing does. Cheaper than PlaceAttributes: no link is looked for.
bool PlaceTaken(const char* path);

// Whether a pipe or socket lies at the path (one that an attribute query shows as a file
// or not at all). Nothing is copied from one, and the setup program never goes into one.
// The last error is left as it was.
bool IsPipeOrSocketAt(const char* path);

// Removes the link at `path` itself (attributes as PlaceAttributes gave them), a read-only
// one too; never enters or changes what it leads to. Where the platform removes a link as a
// link, by DeleteFileA or RemoveDirectoryA; where it would remove the target instead
// (Wine), a file link, dangling or not, is first replaced by an empty file of our own (a
// rename over a link never follows it) and that file deleted, and a folder link cannot be
// removed: false, ERROR_ACCESS_DENIED, nothing changed.
bool RemoveLinkItself(const char* path, DWORD attributes);
