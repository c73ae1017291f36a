// On Windows every answer comes from the attribute query. Under Wine 8 it misses links to
// files, dangling links and pipes; these are found by opening the path and searching for it.
#include <windows.h>

#include <cstring>
#include <string>

#include "platform/base/scoped_win32.h"
#include "platform/services/place_attributes.h"
#include "platform/services/remove_link.h"

namespace {

// A handle on the path itself where the platform can give one (a link, not its target),
// for its final path and type; no access is asked, so no sharing mode stands in the way.
HANDLE OpenPlace(const char* path, bool ownLink) {
  const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (ownLink ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
  return CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                     OPEN_EXISTING, flags, nullptr);
}

std::wstring FinalPath(HANDLE handle) {
  wchar_t buffer[1024];
  const DWORD n = GetFinalPathNameByHandleW(handle, buffer, 1024, FILE_NAME_NORMALIZED);
  if (n == 0 || n >= 1024) return std::wstring();
  std::wstring path(buffer, n);
  while (!path.empty() && path.back() == L'\\') path.pop_back();
  return path;
}

std::wstring Wide(const char* ansi) {
  wchar_t buffer[MAX_PATH];
  const int n = MultiByteToWideChar(CP_ACP, 0, ansi, -1, buffer, MAX_PATH);
  return n > 0 ? std::wstring(buffer, static_cast<size_t>(n - 1)) : std::wstring();
}

bool SameName(const std::wstring& a, const std::wstring& b) {
  return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                              static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

bool HasWildcard(const char* path) { return strpbrk(path, "*?") != nullptr; }

// The folder that holds the path, full; empty for a root or a path that cannot be split.
std::string ParentOf(const char* path) {
  char full[MAX_PATH];
  LPSTR name = nullptr;
  const DWORD n = GetFullPathNameA(path, MAX_PATH, full, &name);
  if (n == 0 || n >= MAX_PATH || name == nullptr || name == full) return std::string();
  return std::string(full, static_cast<size_t>(name - full));
}

// False when a handle opened on the path leads somewhere other than the folder holding it
// and the name it is listed under: the platform followed a link there. True when it cannot
// tell (nothing opens, no final path), so that an ordinary file is never taken for a link.
bool OpensWhereNamed(const char* path) {
  if (HasWildcard(path)) return true;
  const std::string parent = ParentOf(path);
  if (parent.empty()) return true;
  WIN32_FIND_DATAA found;
  const ScopedSearchHandle search(FindFirstFileA(path, &found));
  if (!search) return true;
  const ScopedFileHandle place(OpenPlace(path, true));
  const ScopedFileHandle folder(OpenPlace(parent.c_str(), false));
  if (!place || !folder) return true;
  const std::wstring placeFinal = FinalPath(place.get());
  const std::wstring folderFinal = FinalPath(folder.get());
  if (placeFinal.empty() || folderFinal.empty()) return true;
  return SameName(placeFinal, folderFinal + L"\\" + Wide(found.cFileName));
}

// A name that a search lists but the attribute query fails on: its listed attributes, or
// INVALID_FILE_ATTRIBUTES. Under Wine 8 a pipe or socket fails the query with 87 and is
// listed as a file; a dangling link fails it with 2 and its search ends with 18, where
// Windows' search of a missing name ends with 2.
DWORD UnseenAttributes(const char* path, DWORD queryError) {
  if (HasWildcard(path)) return INVALID_FILE_ATTRIBUTES;
  if (queryError != ERROR_INVALID_PARAMETER && queryError != ERROR_FILE_NOT_FOUND)
    return INVALID_FILE_ATTRIBUTES;
  WIN32_FIND_DATAA found;
  const ScopedSearchHandle search(FindFirstFileA(path, &found));
  if (search)
    return queryError == ERROR_INVALID_PARAMETER ? found.dwFileAttributes : INVALID_FILE_ATTRIBUTES;
  if (queryError == ERROR_FILE_NOT_FOUND && GetLastError() == ERROR_NO_MORE_FILES)
    return FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_ARCHIVE;
  return INVALID_FILE_ATTRIBUTES;
}

// A file link of a platform that follows links: an empty file of our own is renamed over
// it, and deleted.
bool ReplaceAndDelete(const char* path) {
  const std::string parent = ParentOf(path);
  char temporary[MAX_PATH];
  if (parent.empty() || GetTempFileNameA(parent.c_str(), "dvr", 0, temporary) == 0) return false;
  if (!MoveFileExA(temporary, path, MOVEFILE_REPLACE_EXISTING)) {
    const DWORD error = GetLastError();
    DeleteFileA(temporary);
    SetLastError(error);
    return false;
  }
  return DeleteFileA(path) != FALSE;
}

}  // namespace

DWORD PlaceAttributes(const char* path) {
  const DWORD attributes = GetFileAttributesA(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    const DWORD unseen = UnseenAttributes(path, error);
    SetLastError(error);
    return unseen;
  }
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 || OpensWhereNamed(path)) return attributes;
  return attributes | FILE_ATTRIBUTE_REPARSE_POINT;
}

bool PlaceTaken(const char* path) {
  if (GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES) return true;
  const DWORD error = GetLastError();
  const bool unseen = UnseenAttributes(path, error) != INVALID_FILE_ATTRIBUTES;
  SetLastError(error);
  return unseen;
}

bool IsPipeOrSocketAt(const char* path) {
  // A question only: the caller's last error stays as it was.
  const DWORD error = GetLastError();
  bool special = false;
  // Wine opens a pipe (as one) but no socket (433); both fail its attribute query with 87.
  const ScopedFileHandle place(OpenPlace(path, true));
  if (place) {
    special = GetFileType(place.get()) == FILE_TYPE_PIPE;
  } else {
    special = GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES &&
              GetLastError() == ERROR_INVALID_PARAMETER &&
              UnseenAttributes(path, ERROR_INVALID_PARAMETER) != INVALID_FILE_ATTRIBUTES;
  }
  SetLastError(error);
  return special;
}

bool RemoveLinkItself(const char* path, DWORD attributes) {
  // A link the platform opens as itself is one it removes as itself.
  const bool opens = ScopedFileHandle(OpenPlace(path, true)).get() != INVALID_HANDLE_VALUE;
  if (opens && OpensWhereNamed(path)) return RemoveLinkAsLink(path, attributes);
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  return ReplaceAndDelete(path);
}
