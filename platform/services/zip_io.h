// How minizip reaches archive files. System code hands minizip Windows path strings; the
// file functions filled here open them the way the platform does (through the layer's path
// translation natively, as given on Windows) and buffer the I/O: minizip writes every header
// field with its own small write and patches each local header after the entry's data, so
// writes are gathered and a patch that lands in the buffer costs no system call.
//
// The classic (non-zip64) layout keeps every offset and size in 32 bits, and minizip takes
// 0xFFFFFFFF for "see the zip64 record". A write that would take the archive file past
// kZipMaxArchiveBytes therefore fails, and every write after it fails too (the archive is
// beyond repair), so that closing reports the failure instead of writing wrapped offsets.
#pragma once

#include <cstdint>

#include <minizip/ioapi.h>

constexpr uint32_t kZipMaxArchiveBytes = 0xFFFFFFFEu;

// For zipOpen2 and unzOpen2 (minizip's 32-bit interface). maxArchiveBytes lower than the
// default is for tests that need the cap without writing 4 GiB.
void FillZipFileFunctions(zlib_filefunc_def* functions,
                          uint32_t maxArchiveBytes = kZipMaxArchiveBytes);
