// The Microsoft C runtime names that system code uses, for the POSIX build. Path
// arguments are ANSI Windows paths, translated as in win32_kernel.h. The multibyte
// functions (_mbs*) step over whole characters of code page 936 (lead bytes 0x81-0xFE),
// so a trail byte 0x5C is never taken for "\".
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cstdint>

#include "platform/posix/win32_types.h"

// glibc spells struct stat's second fields as macros (st_mtime is st_mtim.tv_sec); the
// CRT's struct below needs the plain names, so <sys/stat.h> comes first and the macros
// go. Code of the layer reads struct stat through st_atim/st_mtim/st_ctim.
#include <sys/stat.h>
#undef st_atime
#undef st_mtime
#undef st_ctime

#ifndef _TRUNCATE
#define _TRUNCATE ((size_t)-1)
#endif
#define _MAX_DRIVE 3
#define _MAX_DIR 256
#define _MAX_FNAME 256
#define _MAX_EXT 256

#define _S_IFMT 0xF000
#define _S_IFDIR 0x4000
#define _S_IFREG 0x8000
#define _S_IREAD 0x0100
#define _S_IWRITE 0x0080

// Folders and drives
int _mkdir(const char* dirname);  // -1 with errno on failure; leaves a Win32 error too
int _rmdir(const char* dirname);
int _getdrive();          // 3 (C:), the only drive
int _chdrive(int drive);  // 0 for drive 3, -1 (errno EACCES) for every other

// Files
struct _stat64i32 {
  unsigned int st_dev;
  unsigned short st_ino;
  unsigned short st_mode;  // _S_IFDIR / _S_IFREG plus _S_IREAD / _S_IWRITE
  short st_nlink;
  short st_uid;
  short st_gid;
  unsigned int st_rdev;
  long st_size;  // 32 bits as on Windows: larger sizes keep their low 32 bits
  int64_t st_atime;
  int64_t st_mtime;
  int64_t st_ctime;
};
// The size of a file of 2 GiB or more is cut to its low 32 bits, as msvcrt cuts it.
int _stat64i32(const char* path, struct _stat64i32* buffer);

struct _utimbuf {
  int64_t actime;
  int64_t modtime;
};
int _utime(const char* filename, struct _utimbuf* times);  // null times: now

// fopen with a Windows path ("rb", "wb", ...): the CRT's secure form, as MSVC has it. A
// read-only file is not opened for writing (EACCES, also for root), nor a pipe or device.
errno_t fopen_s(FILE** pFile, const char* filename, const char* mode);

// Paths
errno_t _splitpath_s(const char* path, char* drive, size_t driveNumberOfElements, char* dir,
                     size_t dirNumberOfElements, char* fname, size_t nameNumberOfElements,
                     char* ext, size_t extNumberOfElements);
errno_t _makepath_s(char* path, size_t sizeInCharacters, const char* drive, const char* dir,
                    const char* fname, const char* ext);

// Bounded string copies of the secure CRT: on overflow the destination becomes empty and
// the result is ERANGE (no invalid-parameter handler here); _TRUNCATE truncates (STRUNCATE).
errno_t strcpy_s(char* dest, size_t destsz, const char* src);
errno_t strcat_s(char* dest, size_t destsz, const char* src);
errno_t strncpy_s(char* dest, size_t destsz, const char* src, size_t count);
errno_t strncat_s(char* dest, size_t destsz, const char* src, size_t count);
#ifndef STRUNCATE
#define STRUNCATE 80
#endif

// Multibyte strings (code page 936). The case functions change double-byte letters (full-
// width Latin, Greek, Cyrillic) as units, as Windows does. System code searches with
// platform/base/dbcs_text.h instead of _mbschr/_mbsrchr/_mbsstr, whose Wine forms differ.
int _ismbblead(unsigned int c);
unsigned char* _mbsinc(const unsigned char* current);
unsigned char* _mbschr(const unsigned char* str, unsigned int c);
unsigned char* _mbsrchr(const unsigned char* str, unsigned int c);
unsigned char* _mbsstr(const unsigned char* str, const unsigned char* strSearch);
errno_t _mbslwr_s(unsigned char* str, size_t sizeInBytes);
errno_t _mbsupr_s(unsigned char* str, size_t sizeInBytes);
int _mbsicmp(const unsigned char* string1, const unsigned char* string2);
int _stricmp(const char* string1, const char* string2);
int _strnicmp(const char* string1, const char* string2, size_t count);
