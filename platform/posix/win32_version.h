// version.dll services of the POSIX layer, over platform/pe.
//
// GetFileVersionInfoSizeA answers the version resource's own size (Windows adds room after
// the block for the ANSI copies its VerQueryValueA makes; we do not), so the bytes that
// GetFileVersionInfoA hands out are exactly the resource's bytes: the block, and nothing
// after it that a caller could mistake for part of it.
//
// The version resource read is the one Windows' loader picks for a neutral request, with
// the layer's user language 0x0804 (zh-CN, the build machines' locale): language 0, then
// 0x0804, 0x0004, 0x0409, 0x0009, else the first in directory order.
//
// VerQueryValueA follows Windows for 32-bit blocks: the "\"-separated path with empty parts
// skipped and keys compared without regard to case; binary values (the fixed part, the
// translations) are pointers into the block with their recorded byte length; text values
// are handed out as GBK byte strings, converted from the recorded number of UTF-16 units
// (cut at the node's end), with *puLen the bytes converted. Those byte strings live in a
// side store of the layer, never inside the block: a buffer per (block, value) that stays
// put while the block lives, is converted again (in place) at every query, and is dropped
// when GetFileVersionInfoA fills that buffer again. Writing to them changes nothing in the
// block. Blocks of the 16-bit format are not read.
//
// Errors as Windows leaves them: 2/3 for a missing file, 1812 (ERROR_RESOURCE_DATA_NOT_FOUND)
// for a file that is not an image or has no version resource, 1813 for a path that names
// no value, 87 for bad arguments.
#pragma once

#include "platform/posix/win32_types.h"

DWORD GetFileVersionInfoSizeA(LPCSTR lptstrFilename, LPDWORD lpdwHandle);
BOOL GetFileVersionInfoA(LPCSTR lptstrFilename, DWORD dwHandle, DWORD dwLen, LPVOID lpData);
BOOL VerQueryValueA(LPCVOID pBlock, LPCSTR lpSubBlock, LPVOID* lplpBuffer, PUINT puLen);
