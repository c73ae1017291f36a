// The few file operations under the buffered zip streams (zip_io.cpp), one
// implementation per platform: zip_io_posix.cpp and zip_io_win32.cpp. Offsets are explicit,
// so the stream keeps its own position.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zipio {

struct RawFile;

enum class RawMode {
  Read,
  Update,
  Create
};  // existing read-only / existing read-write / truncated

// Null on failure, with the Win32 error left for GetLastError.
RawFile* RawOpen(const char* windowsPath, RawMode mode);
// false on an error; *got < size only at the end of the file.
bool RawRead(RawFile* file, uint64_t offset, void* buffer, size_t size, size_t* got);
// false unless every byte was written.
bool RawWrite(RawFile* file, uint64_t offset, const void* buffer, size_t size);
bool RawSize(RawFile* file, uint64_t* size);
// false when the file could not be closed cleanly (the data may not have reached the disk).
bool RawClose(RawFile* file);

}  // namespace zipio
