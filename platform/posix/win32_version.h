// version.dll services of the POSIX layer, over platform/pe.
//
// GetFileVersionInfoSizeA answers the version resource's own size (Windows adds room after
// the block for the ANSI copies its VerQueryValueA makes; we do not), so the bytes that
// GetFileVersionInfoA hands out are exactly the resource's bytes: the block, and nothing
// after it that a caller could mistake for part of it.
//
// The layer's UI language is 0x0804 (zh-CN): the language of the build machines, and the
// one that goes with the layer's ANSI code page 936. It is fixed; nothing in the layer
// asks the Unix locale. The version resource read is the one Windows' loader picks for a
// neutral request (FindResource) under that UI language: language 0 (neutral), then 0x0804,
// 0x0004 (Chinese, no sublanguage), 0x0409 (en-US), else the first in directory order
// (the lowest language). Windows, and Wine with a zh-CN UI, choose the same way.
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

// The resources of an image file read as data, the kernel32 services the version
// services rest on (and a caller that needs every language of a resource uses):
// - LoadLibraryExA loads the file as data only (LOAD_LIBRARY_AS_DATAFILE or
//   LOAD_LIBRARY_AS_IMAGE_RESOURCE, alone or together; other flags give 87). Nothing is
//   run and nothing is locked: the module holds the file's parsed resource directory, and
//   193 (ERROR_BAD_EXE_FORMAT) answers a file that is no image we can read.
// - Types and names are MAKEINTRESOURCE integers or "#123"; string names find nothing.
//   What is missing is told apart as Windows does: 1812 for an image without resources,
//   1813 for the type, 1814 for the name, 1815 for the language.
// - FindResourceExA with a language other than 0 finds exactly that language; with 0 it
//   takes the loader's order above.
// - EnumResourceLanguagesA calls back once per language, in directory order (ascending);
//   when the callback returns FALSE the walk stops and the call returns FALSE.
// - LoadResource hands out the resource's bytes, copied out of the file (a file changed
//   under the module gives null with ERROR_FILE_INVALID); LockResource returns that pointer.
//   The bytes live until FreeLibrary.
typedef struct HRSRC__* HRSRC;
typedef void* HGLOBAL;
typedef BOOL(CALLBACK* ENUMRESLANGPROCA)(HMODULE hModule, LPCSTR lpType, LPCSTR lpName,
                                         WORD wLanguage, LONG_PTR lParam);
#define LOAD_LIBRARY_AS_DATAFILE 0x00000002
#define LOAD_LIBRARY_AS_IMAGE_RESOURCE 0x00000020

HMODULE LoadLibraryExA(LPCSTR lpLibFileName, HANDLE hFile, DWORD dwFlags);
BOOL FreeLibrary(HMODULE hLibModule);
HRSRC FindResourceExA(HMODULE hModule, LPCSTR lpType, LPCSTR lpName, WORD wLanguage);
BOOL EnumResourceLanguagesA(HMODULE hModule, LPCSTR lpType, LPCSTR lpName,
                            ENUMRESLANGPROCA lpEnumFunc, LONG_PTR lParam);
DWORD SizeofResource(HMODULE hModule, HRSRC hResInfo);
HGLOBAL LoadResource(HMODULE hModule, HRSRC hResInfo);
LPVOID LockResource(HGLOBAL hResData);
