// Whole-file reads by ANSI Windows path, for the PE services (resource updates, version
// information). Failures leave a Windows error code for GetLastError.
#pragma once

#include <cstdint>
#include <vector>

// The file's bytes. 2 / 3 when it is missing, 5 when it cannot be opened.
bool ReadWholeFile(const char* path, std::vector<uint8_t>& bytes);

#ifdef _WIN32
// The same, for a file about to be rewritten: a read-only or locked file gives
// ERROR_ACCESS_DENIED or a sharing violation. The win32 SourceFile reads an update's target
// this way; natively the target is mapped (source_file_posix.cpp).
bool ReadFileForUpdate(const char* path, std::vector<uint8_t>& bytes);
#endif
