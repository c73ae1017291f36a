// Inside the POSIX layer: the Windows attributes that POSIX modes cannot hold (hidden,
// system), kept in the extended attribute "user.DOSATTRIB" as Wine (and Samba) keep them
// there: the text "0x" and the attribute bits in lower-case hex, no NUL, e.g. "0x6" for
// hidden and system; no record at all when neither is set. Wine stores nothing else there
// and reports the archive bit for every file, so the record never holds it either: a file
// tree seen natively and under Wine shows the same attributes.
//
// A folder's read-only bit is kept in the record too (0x1), never in its mode: on Windows
// it does not guard the folder's content, whereas a folder without write permission lets
// no one but root create or delete anything in it. Wine keeps no read-only bit for folders
// and reads past it.
#pragma once

#include <cstddef>
#include <string>

#include "platform/posix/native.h"
#include "platform/posix/win32_types.h"

namespace posix {

constexpr DWORD kStoredAttributes = 0x2 /* hidden */ | 0x4 /* system */;
constexpr DWORD kStoredFolderAttributes = kStoredAttributes | 0x1 /* read-only */;

// The stored bits of a native path (of a link's target: a link keeps no record of its
// own); 0 without a record or where the file system keeps none.
DWORD StoredAttributes(const char* nativePath);

// Stores attributes & kStoredAttributes for the path (removes the record for none). False
// with errno set: ENOTSUP where the file system keeps no extended attributes and some
// bit had to be stored.
bool StoreAttributes(const char* nativePath, DWORD attributes);

// The same for a folder, its read-only bit included (kStoredFolderAttributes).
DWORD StoredFolderAttributes(const char* nativePath);
bool StoreFolderAttributes(const char* nativePath, DWORD attributes);

// The stored bits (those of `kept`) of the entry `name` of the open folder dirfd, looked up
// relative to it; nativePath names the same entry, for kernels that cannot look so.
DWORD StoredAttributesAt(int dirfd, const char* name, const char* nativePath, DWORD kept);

// The same through descriptors of open files.
DWORD StoredAttributesOf(int fd);
bool StoreAttributesOf(int fd, DWORD attributes);

// The same for a file whose stored bits were read already: stored, and hidden by the name.
DWORD HiddenAndSystemFrom(DWORD stored, const std::string& nativePath);

}  // namespace posix
