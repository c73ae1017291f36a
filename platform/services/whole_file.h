// Whole-file reads by ANSI Windows path, for the PE services (resource updates, version
// information). Failures leave a Windows error code for GetLastError.
#pragma once

#include <cstdint>
#include <vector>

// The file's bytes. 2 / 3 when it is missing, 5 when it cannot be opened.
bool ReadWholeFile(const char* path, std::vector<uint8_t>& bytes);

// The same, for a file about to be rewritten: a read-only file gives ERROR_ACCESS_DENIED
// (a missing owner write bit natively, as the read-only attribute maps there).
bool ReadFileForUpdate(const char* path, std::vector<uint8_t>& bytes);
