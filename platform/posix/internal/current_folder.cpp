// The current folder and full paths in the "C:\..." form that Windows programs expect.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/posix/internal/native_path.h"
#include "platform/posix/internal/path_translation.h"
#include "platform/posix/native.h"
#include "platform/posix/win32_kernel.h"

namespace {

// Windows' buffer rule: the length without the NUL when it fits, else the size needed.
DWORD Deliver(const std::string& text, DWORD size, LPSTR buffer) {
  if (buffer == nullptr || size < text.size() + 1) return static_cast<DWORD>(text.size() + 1);
  memcpy(buffer, text.c_str(), text.size() + 1);
  return static_cast<DWORD>(text.size());
}

}  // namespace

DWORD GetCurrentDirectoryA(DWORD nBufferLength, LPSTR lpBuffer) {
  std::vector<std::string> names;
  if (!posix::CurrentFolderNames(names)) return 0;
  SetLastError(ERROR_SUCCESS);
  return Deliver(posix::ComposeFullPath('C', names, false), nBufferLength, lpBuffer);
}

BOOL SetCurrentDirectoryA(LPCSTR lpPathName) {
  std::string native;
  if (!posix::ToNativePath(lpPathName, native)) return FALSE;
  if (chdir(native.c_str()) == 0) return TRUE;
  int err = errno;
  struct stat st;
  if (err == ENOTDIR && stat(native.c_str(), &st) == 0 && !S_ISDIR(st.st_mode))
    return posix::Fail(ERROR_DIRECTORY);
  return posix::FailErrno(err, native);
}

DWORD GetFullPathNameA(LPCSTR lpFileName, DWORD nBufferLength, LPSTR lpBuffer, LPSTR* lpFilePart) {
  using Root = posix::WindowsPath::Root;
  if (lpFilePart != nullptr) *lpFilePart = nullptr;
  if (lpFileName == nullptr || *lpFileName == '\0') {
    SetLastError(ERROR_INVALID_NAME);
    return 0;
  }
  posix::WindowsPath parsed = posix::ParseWindowsPath(lpFileName);
  std::vector<std::string> parts;
  char drive = parsed.drive;
  bool fromCurrent = parsed.root == Root::kRelative ||
                     (parsed.root == Root::kDriveRelative && parsed.drive == 'C');
  if (fromCurrent) {
    if (!posix::CurrentFolderNames(parts)) return 0;
    drive = 'C';
  } else if (parsed.root == Root::kRooted) {
    drive = 'C';
  } else if (parsed.root == Root::kUnc) {
    drive = 0;
  }
  posix::AppendFolded(parts, parsed.parts);
  // Leading ".." of a relative path that climbs past the root go nowhere, as on Windows.
  while (!parts.empty() && parts.front() == "..") parts.erase(parts.begin());
  std::string full = posix::ComposeFullPath(drive, parts, parsed.trailingSeparator);
  SetLastError(ERROR_SUCCESS);
  DWORD n = Deliver(full, nBufferLength, lpBuffer);
  if (n == full.size() && lpFilePart != nullptr && !parsed.trailingSeparator && !parts.empty() &&
      !(drive == 0 && parts.size() <= 2))
    *lpFilePart = lpBuffer + (full.size() - parts.back().size());
  return n;
}
