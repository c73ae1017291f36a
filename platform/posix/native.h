// platform/posix/ holds the Win32 and CRT names the POSIX layer provides; this header is
// the one seam through which the platform's own services (services/*_posix.cpp) reach the
// layer below those names: native paths, Windows codes for failed POSIX calls, opening only
// what Windows can open as a file, share modes across processes, and the DOS attributes of
// native entries. Native only; posix/internal/ stays behind it.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/posix/win32_types.h"

namespace posix {

// --- native paths ---

// "C:\a\b" and "\a\b" -> "/a/b"; "a\b" -> "a/b" (relative to the process's folder); GBK
// is converted to UTF-8, and a missing component is matched case-insensitively against
// its folder. False (with the Win32 error set: 3 other drive, 53 UNC, 123 bad name,
// 206 too long, 1113 not convertible) when the path has no native form.
bool ToNativePath(const char* windowsPath, std::string& nativePath);

// --- Windows error codes ---

// errno of a failed POSIX call to the Win32 code Windows reports for the same situation.
unsigned long Win32ErrorFromErrno(int err);
// Sets the thread's last error; returns FALSE so that a failing call can end with it.
BOOL Fail(DWORD code);
// The code Windows gives for a failed POSIX call on the native path: ENOENT becomes
// ERROR_FILE_NOT_FOUND when the parent folder exists and ERROR_PATH_NOT_FOUND otherwise.
DWORD ErrorForPath(int err, const std::string& nativePath);
// Fail(ErrorForPath(err, nativePath)).
BOOL FailErrno(int err, const std::string& nativePath);

// --- file kinds ---
// Windows' file system has no pipes, sockets or devices under ordinary names; here they are
// refused like a folder is (ERROR_ACCESS_DENIED), and never opened blocking: a FIFO without
// a writer, or a device, would hold the open for ever.

// A pipe, socket or device: anything that is neither a regular file nor a folder.
inline bool IsSpecialMode(mode_t mode) { return !S_ISREG(mode) && !S_ISDIR(mode); }

enum class Devices { kRefused, kAllowed };

// open(2) that never blocks on a special file: opened with O_NONBLOCK, then anything but
// a regular file (or a folder, when `flags` has O_DIRECTORY; or a character or block device
// when allowed) is closed again with errno EACCES; the descriptor returned blocks as usual.
// -1 with errno on failure.
int OpenFile(const char* path, int flags, mode_t mode = 0, Devices devices = Devices::kRefused);

// --- share modes ---

// kAccessAttributes: the right to change times and attributes through the handle; share
// modes do not compare it, as Windows does not.
enum AccessBit : unsigned {
  kAccessRead = 1,
  kAccessWrite = 2,
  kAccessDelete = 4,
  kAccessAttributes = 8
};

// Whether an open with access and share of the file `fd` has open would be granted by
// other processes' handles now (nothing is locked); false with ERROR_SHARING_VIOLATION set
// otherwise.
bool AllowedAcrossProcesses(int fd, unsigned access, DWORD share);
// The same for the regular file at `native` (a link is not followed); true when there is
// none or it cannot be opened to look.
bool AllowedAcrossProcesses(const std::string& native, unsigned access, DWORD share);

// --- DOS attributes ---

// Read-only as Windows sees it: the owner's write bit is off.
inline bool IsReadOnlyMode(mode_t mode) { return (mode & S_IWUSR) == 0; }

// Hidden and system as Windows sees them on a native entry: the stored record, and hidden
// for a name that begins with ".".
DWORD HiddenAndSystemOf(const std::string& nativePath);

// --- file images ---

// Arms the guard that lets a mapped file be cut short by another process without ending
// ours: a SIGBUS handler, which belongs to the whole process, so the program calls this once
// at its start (SetUpProcess) before threads that map files start. Later calls do nothing.
void InstallMappingGuard();

// A regular file's bytes, held read-only for as long as the object lives, its descriptor
// open: mapped under the guard when a guard slot is free (a page lost to a truncation then
// reads as zeros), read whole otherwise. Opened as Windows opens a file to read it, sharing
// reads only.
class FileImage {
 public:
  FileImage();
  ~FileImage();
  FileImage(const FileImage&) = delete;
  FileImage& operator=(const FileImage&) = delete;

  // False with the last error set: 2 / 3 when missing, 5 when not a regular file or, with
  // forUpdate (the file is about to be replaced, so it is opened for writing too), when it
  // is read-only; 32 when another process holds it against that; 8 when it cannot be held.
  // No waits: callers wait as they see fit.
  bool Open(const char* windowsPath, bool forUpdate);

  // Never null once open, even for an empty file.
  const uint8_t* data() const;
  uint64_t size() const;
  // The open descriptor, or -1 before Open.
  int Descriptor() const;
  // Whether data() is a mapping of the file from its start (not a copy in memory).
  bool Mapped() const;
  // The file still has the length it had when opened and no mapped page was lost. False
  // with the last error set to ERROR_FILE_INVALID (the file was changed under us).
  bool StillIntact() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace posix
