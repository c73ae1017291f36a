// The full sizes of an archive's current entry, zip64 ones included.
#pragma once

#include <cstdint>

#include <minizip/unzip.h>

// minizip 1.1 applies the zip64 extra field only where a long has 32 bits: it compares the
// stored sizes with (unsigned long)-1, which a 64-bit long never equals. A size that
// minizip leaves at 0xFFFFFFFF is therefore taken from the central record's zip64 field
// here, the way the format lays it out; where minizip did apply it, nothing changes.
// False when the entry's information cannot be read or its zip64 field is cut short.
bool ReadEntrySizes(unzFile archive, uint64_t& compressedSize, uint64_t& uncompressedSize);
