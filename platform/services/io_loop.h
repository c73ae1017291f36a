// The loops around a platform's single reads and writes, the same in both builds: a call may
// move fewer bytes than asked, so it is repeated until all are moved or the file ends. Each
// platform supplies the one call (its own retries and chunk limits inside it); failures leave
// a Windows error code for GetLastError.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

#include "platform/win32.h"

namespace io_loop {

// Reads up to `size` bytes into `into`; *got < size only where the file ends.
// readSome(into, most, &got) reads at most `most` bytes, got 0 at the end of the file; false
// with the last error set.
template <class ReadSome>
bool ReadFully(uint8_t* into, size_t size, size_t* got, ReadSome readSome) {
  *got = 0;
  while (*got < size) {
    size_t n = 0;
    if (!readSome(into + *got, size - *got, &n)) return false;
    if (n == 0) break;
    *got += n;
  }
  return true;
}

// Writes all `size` bytes. writeSome(from, most, &put) writes at most `most` bytes; false with
// the last error set. A write that takes nothing means the disk is full.
template <class WriteSome>
bool WriteFully(const uint8_t* from, size_t size, WriteSome writeSome) {
  size_t done = 0;
  while (done < size) {
    size_t n = 0;
    if (!writeSome(from + done, size - done, &n)) return false;
    if (n == 0) {
      SetLastError(ERROR_DISK_FULL);
      return false;
    }
    done += n;
  }
  return true;
}

// The whole content of a file of `size` bytes (as its open handle reported): `bytes` sized to
// it and filled; a file that shrank while being read gives what was there.
template <class ReadSome>
bool ReadWhole(size_t size, std::vector<uint8_t>& bytes, ReadSome readSome) {
  try {
    bytes.resize(size);
  } catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
  size_t got = 0;
  if (!ReadFully(bytes.data(), bytes.size(), &got, readSome)) return false;
  bytes.resize(got);
  return true;
}

}  // namespace io_loop
