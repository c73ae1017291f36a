// Links inside the target folder of an extraction. A symbolic link or junction there (to
// a folder or to a file) would carry an entry to wherever it points, outside the target.
#pragma once

#include <cstddef>

// True when a component of `path` after its first `targetLength` bytes (the target folder
// with its final separator) exists and is a reparse point, as GetFileAttributesA reports
// it: FILE_ATTRIBUTE_REPARSE_POINT, with or without FILE_ATTRIBUTE_DIRECTORY. The walk
// stops at the first component that does not exist: nothing below it exists either.
bool PassesThroughLink(const char* path, size_t targetLength);
