// Stale temporary files with kernel32. A live update holds its file through a handle that
// shares nothing, so DeleteFileA of another process fails with a sharing violation while the
// update lives, and succeeds once it is gone, however it ended.
#include <windows.h>

#include <vector>

#include "platform/base/scoped_win32.h"
#include "platform/services/stale_update_files.h"

namespace stale_update_files {

namespace {

// Folders, links and read-only files are no update's temporary file.
const DWORD kNeverOurs = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT |
                         FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DEVICE;

// The ANSI form of a name found; empty when the code page cannot hold it (no name of ours).
std::string AnsiOf(const wchar_t* name) {
  BOOL lossy = FALSE;
  const int bytes =
      WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, name, -1, nullptr, 0, nullptr, &lossy);
  if (bytes <= 1 || lossy) return std::string();
  std::string text(static_cast<size_t>(bytes), '\0');
  if (WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, name, -1, &text[0], bytes, nullptr,
                          &lossy) != bytes ||
      lossy) {
    return std::string();
  }
  text.resize(static_cast<size_t>(bytes - 1));
  return text;
}

}  // namespace

std::wstring LongPathOf(const std::string& full) {
  const bool unc = full.compare(0, 2, "\\\\") == 0;
  const bool already = full.compare(0, 4, "\\\\?\\") == 0 || full.compare(0, 4, "\\\\.\\") == 0;
  const std::string rest = already ? full : unc ? full.substr(2) : full;
  const int units = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, rest.c_str(), -1, nullptr, 0);
  if (units <= 1) return std::wstring();
  std::wstring wide(static_cast<size_t>(units), L'\0');
  if (MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, rest.c_str(), -1, &wide[0], units) !=
      units) {
    return std::wstring();
  }
  wide.resize(static_cast<size_t>(units - 1));
  if (already) return wide;
  return (unc ? L"\\\\?\\UNC\\" : L"\\\\?\\") + wide;
}

void RemoveStale(const std::string& folder, const std::string& target) {
  FILETIME start;
  GetSystemTimeAsFileTime(&start);
  const std::wstring where = LongPathOf(folder);
  const std::wstring pattern = LongPathOf(folder + "." + target + ".*");
  if (where.empty() || pattern.empty()) return;
  std::vector<std::wstring> names;
  {
    WIN32_FIND_DATAW found;
    const ScopedSearchHandle search(FindFirstFileW(pattern.c_str(), &found));
    if (!search) return;
    do {
      // The pattern may also match through a short name: the long name decides.
      if ((found.dwFileAttributes & kNeverOurs) == 0 &&
          CompareFileTime(&found.ftLastWriteTime, &start) < 0 &&
          IsTemporaryNameOf(AnsiOf(found.cFileName), target)) {
        names.push_back(found.cFileName);
      }
    } while (FindNextFileW(search.get(), &found));
  }
  const DWORD saved = GetLastError();
  for (const std::wstring& name : names) DeleteFileW((where + name).c_str());
  SetLastError(saved);
}

}  // namespace stale_update_files
