// File attributes from the POSIX mode, the name and the stored record (hidden, system), and
// back: read-only to the owner write bit, hidden and system to the record.
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/posix/internal/attributes_of.h"
#include "platform/posix/internal/case_match.h"
#include "platform/posix/internal/dos_attributes.h"
#include "platform/posix/internal/file_time_convert.h"
#include "platform/posix/internal/native_path.h"
#include "platform/posix/native.h"
#include "platform/posix/win32_kernel.h"

namespace posix {

LinkKind LinkKindOf(const struct stat& lst, int dirfd, const char* name) {
  if (!S_ISLNK(lst.st_mode)) return LinkKind::kNone;
  struct stat target;
  return fstatat(dirfd, name, &target, 0) == 0 && S_ISDIR(target.st_mode) ? LinkKind::kFolder
                                                                          : LinkKind::kFile;
}

DWORD AttributesOf(const struct stat& st, const std::string& name, LinkKind link, DWORD stored) {
  DWORD a;
  if (link != LinkKind::kNone) {
    a = FILE_ATTRIBUTE_REPARSE_POINT |
        (link == LinkKind::kFolder ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE);
  } else {
    a = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
    if (IsReadOnlyMode(st.st_mode)) a |= FILE_ATTRIBUTE_READONLY;
  }
  if (IsHiddenName(name)) a |= FILE_ATTRIBUTE_HIDDEN;
  const bool folder = link == LinkKind::kNone && S_ISDIR(st.st_mode);
  return a | (stored & (folder ? kStoredFolderAttributes : kStoredAttributes));
}

DWORD AttributesOfEntry(const struct stat& st, const std::string& nativePath,
                        const std::string& name, LinkKind link) {
  // A link keeps no record of its own (user attributes cannot be set on one).
  DWORD stored = 0;
  if (link == LinkKind::kNone) {
    stored = S_ISDIR(st.st_mode) ? StoredFolderAttributes(nativePath.c_str())
                                 : StoredAttributes(nativePath.c_str());
  }
  return AttributesOf(st, name, link, stored);
}

DWORD AttributesOfEntryAt(const struct stat& st, int dirfd, const std::string& name,
                          const std::string& nativePath, LinkKind link) {
  DWORD stored = 0;
  if (link == LinkKind::kNone) {
    stored = StoredAttributesAt(dirfd, name.c_str(), nativePath.c_str(),
                                S_ISDIR(st.st_mode) ? kStoredFolderAttributes : kStoredAttributes);
  }
  return AttributesOf(st, name, link, stored);
}

void DescribeEntry(const struct stat& st, DWORD attributes, WIN32_FILE_ATTRIBUTE_DATA& data) {
  data.dwFileAttributes = attributes;
  data.ftCreationTime = FileTimeFromTimespec(st.st_ctim);
  data.ftLastAccessTime = FileTimeFromTimespec(st.st_atim);
  data.ftLastWriteTime = FileTimeFromTimespec(st.st_mtim);
  const unsigned long long size =
      S_ISREG(st.st_mode) ? static_cast<unsigned long long>(st.st_size) : 0;
  data.nFileSizeHigh = static_cast<DWORD>(size >> 32);
  data.nFileSizeLow = static_cast<DWORD>(size & 0xFFFFFFFFu);
}

DWORD AttributesOfPath(const std::string& nativePath) {
  struct stat st;
  if (lstat(nativePath.c_str(), &st) != 0) {
    FailErrno(errno, nativePath);
    return INVALID_FILE_ATTRIBUTES;
  }
  return AttributesOfPath(nativePath, st);
}

DWORD AttributesOfPath(const std::string& nativePath, const struct stat& st) {
  std::string path = nativePath;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  std::string folder, name;
  SplitNative(path, folder, name);
  return AttributesOfEntry(st, nativePath, name, LinkKindOf(st, AT_FDCWD, nativePath.c_str()));
}

}  // namespace posix

DWORD GetFileAttributesA(LPCSTR lpFileName) {
  std::string native;
  struct stat st;
  int statErrno = 0;
  if (!posix::ToNativePathAndStat(lpFileName, native, st, &statErrno))
    return INVALID_FILE_ATTRIBUTES;
  if (statErrno != 0) {
    posix::FailErrno(statErrno, native);
    return INVALID_FILE_ATTRIBUTES;
  }
  return posix::AttributesOfPath(native, st);
}

BOOL GetFileAttributesExA(LPCSTR lpFileName, GET_FILEEX_INFO_LEVELS fInfoLevelId,
                          LPVOID lpFileInformation) {
  if (fInfoLevelId != GetFileExInfoStandard || lpFileInformation == nullptr)
    return posix::Fail(ERROR_INVALID_PARAMETER);
  std::string native;
  struct stat st;
  int statErrno = 0;
  if (!posix::ToNativePathAndStat(lpFileName, native, st, &statErrno)) return FALSE;
  if (statErrno != 0) return posix::FailErrno(statErrno, native);
  std::string path = native, folder, name;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  posix::SplitNative(path, folder, name);
  posix::DescribeEntry(
      st,
      posix::AttributesOfEntry(st, native, name, posix::LinkKindOf(st, AT_FDCWD, native.c_str())),
      *static_cast<WIN32_FILE_ATTRIBUTE_DATA*>(lpFileInformation));
  return TRUE;
}

BOOL SetFileAttributesA(LPCSTR lpFileName, DWORD dwFileAttributes) {
  std::string native;
  if (!posix::ToNativePath(lpFileName, native)) return FALSE;
  struct stat st;
  if (stat(native.c_str(), &st) != 0) return posix::FailErrno(errno, native);
  mode_t mode = st.st_mode & 07777;
  const bool folder = S_ISDIR(st.st_mode);
  const bool readOnly = (dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
  // A file's read-only bit takes every write bit away; a folder's goes into the record and
  // leaves its content open. Clearing it gives the owner write access back.
  mode_t wanted = readOnly ? (folder ? mode : mode & ~0222) : (mode | S_IWUSR);
  const DWORD stored =
      dwFileAttributes & (folder ? posix::kStoredFolderAttributes : posix::kStoredAttributes);
  const DWORD before = folder ? posix::StoredFolderAttributes(native.c_str())
                              : posix::StoredAttributes(native.c_str());
  if (stored != before) {
    // The record of a file without write access can be changed by root alone: the owner
    // gets write access for the change.
    const bool opened = posix::IsReadOnlyMode(mode) && chmod(native.c_str(), mode | S_IWUSR) == 0;
    const bool kept = folder ? posix::StoreFolderAttributes(native.c_str(), stored)
                             : posix::StoreAttributes(native.c_str(), stored);
    if (!kept) {
      int err = errno;
      if (opened) chmod(native.c_str(), mode);
      // A folder's read-only bit alone is let go where no record can be kept, as Wine
      // lets it go everywhere: it never guarded the folder's content.
      const bool onlyReadOnly = folder && ((stored ^ before) & ~FILE_ATTRIBUTE_READONLY) == 0;
      if (!(err == ENOTSUP && onlyReadOnly)) {
        // Where nothing can be kept, Windows' answer for a medium that cannot be written.
        if (err == ENOTSUP) return posix::Fail(ERROR_WRITE_PROTECT);
        return posix::FailErrno(err, native);
      }
    }
    if (opened) mode |= S_IWUSR;
  }
  if (wanted != mode && chmod(native.c_str(), wanted) != 0) return posix::FailErrno(errno, native);
  return TRUE;
}
