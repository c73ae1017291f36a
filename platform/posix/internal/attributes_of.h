// Inside the POSIX layer: the Windows attributes of a native entry.
#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>

#include "platform/posix/native.h"
#include "platform/posix/win32_types.h"

namespace posix {

// A symbolic link as Windows sees one: a link to a folder is a folder link (as a junction
// or directory link is), any other link a file link, a dangling one included.
enum class LinkKind { kNone, kFolder, kFile };

// kNone when the entry (lstat data) is no link; the target decides between the others.
LinkKind LinkKindOf(const struct stat& lst, int dirfd, const char* name);

// Folder 0x10 or archive 0x20; read-only 0x01 without the owner's write bit; hidden 0x02
// for a name that begins with "."; hidden and system as stored (dos_attributes.h); a link
// is reparse point 0x400 with the folder bit when it links a folder, and has attributes of
// its own (st is the link's own lstat data).
DWORD AttributesOf(const struct stat& st, const std::string& name, LinkKind link, DWORD stored);

// The same for an entry by its native path, its stored attributes read here.
DWORD AttributesOfEntry(const struct stat& st, const std::string& nativePath,
                        const std::string& name, LinkKind link);

inline bool IsHiddenName(std::string_view name) {
  return !name.empty() && name[0] == '.' && name != "." && name != "..";
}

// The same for the entry `name` of the open folder dirfd, its stored attributes read relative
// to the folder (nativePath names the same entry).
DWORD AttributesOfEntryAt(const struct stat& st, int dirfd, const std::string& name,
                          const std::string& nativePath, LinkKind link);

// What a search and GetFileAttributesExA both say of an entry, from its own lstat data and
// its attributes: its times and size (a link has no data of its own: size 0, as Windows
// lists it).
void DescribeEntry(const struct stat& st, DWORD attributes, WIN32_FILE_ATTRIBUTE_DATA& data);

// Attributes of a native path (of a link itself, as above); INVALID_FILE_ATTRIBUTES with
// the error set.
DWORD AttributesOfPath(const std::string& nativePath);
// The same from the entry's lstat data, already at hand.
DWORD AttributesOfPath(const std::string& nativePath, const struct stat& st);

}  // namespace posix
