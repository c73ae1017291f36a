// Questions about one file: its size, its last-write time, whether it can be written, and a
// touch that makes it writable and stamps it with the current time.
#pragma once

#include <cstdint>

// Size in bytes; 0 when the file cannot be opened or its size cannot be read.
double GetFileLength(const char* path);
// Last-write time in seconds since 1970-01-01 UTC; 0 for a folder or a failed query.
int64_t GetFileTimeStamp(const char* path);
// Clears the attributes and sets the access and write times to now.
bool TouchFile(const char* path);
// True when nothing exists at the path or it carries the read-only attribute.
bool IsReadOnlyOrMissing(const char* path);
