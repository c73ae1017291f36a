// platform/posix/: the Win32 and CRT names of the native build, which win32.h includes, and
// native.h, the seam below them for the services; posix/internal/ implements them.
// kernel32 services of the POSIX layer. Paths are ANSI (code page 936) Windows paths:
// drive C: or a leading "\" is the POSIX root, "\" and "/" both separate, other drive
// letters and UNC paths do not exist (ERROR_PATH_NOT_FOUND / ERROR_BAD_NETPATH). When a
// component is missing, the first case-insensitive match in its folder is used. Names
// cross to the file system as UTF-8 and come back as GBK ("?" for what GBK lacks).
// Every failure leaves a Windows error code for GetLastError.
#pragma once

#include "platform/posix/win32_types.h"

DWORD GetLastError();
void SetLastError(DWORD code);

// Current folder and full paths: "C:\home\x" forms; GetFullPathNameA folds "." and "..",
// turns "/" into "\" and never touches the file system.
DWORD GetCurrentDirectoryA(DWORD nBufferLength, LPSTR lpBuffer);
BOOL SetCurrentDirectoryA(LPCSTR lpPathName);
DWORD GetFullPathNameA(LPCSTR lpFileName, DWORD nBufferLength, LPSTR lpBuffer, LPSTR* lpFilePart);

// Attributes: 0x10 folder, 0x20 ordinary file, 0x01 read-only (no owner write bit; on a
// folder also the stored record), 0x02 hidden (a name that begins with "." or a stored
// record), 0x04 system (stored), 0x400 a link (of its own; with 0x10 when it links a
// folder). SetFileAttributesA maps a file's read-only to the owner write bit and keeps
// hidden and system in the record Wine keeps them in (user.DOSATTRIB); where none can be
// kept it fails with ERROR_WRITE_PROTECT. A folder's read-only bit goes into the record
// alone, so that it guards the folder (RemoveDirectoryA refuses it) but not its content.
DWORD GetFileAttributesA(LPCSTR lpFileName);
BOOL SetFileAttributesA(LPCSTR lpFileName, DWORD dwFileAttributes);
// The attributes, times and size that a search lists for the entry (a link as itself).
BOOL GetFileAttributesExA(LPCSTR lpFileName, GET_FILEEX_INFO_LEVELS fInfoLevelId,
                          LPVOID lpFileInformation);

// Copies through the kernel (copy_file_range, else large buffered copies; a large copy
// takes its room at once), keeps the last-write time and the attributes, refuses a
// read-only target and a hidden or system one that the source is not (ERROR_ACCESS_DENIED)
// and an existing one with bFailIfExists (ERROR_FILE_EXISTS). A new target is written in
// place and removed again when the copy fails; an existing one is replaced by a copy
// written beside it and renamed into place.
// A pipe, socket or device is no file for any call here: refused at once with 5.
BOOL CopyFileA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName, BOOL bFailIfExists);
// Windows' split for links: DeleteFileA removes a file link (dangling ones too) and refuses
// folders, folder links and read-only files (5); RemoveDirectoryA removes a folder link
// (never its target's content), refuses a file (267), the current folder (32) and one
// that is not empty (145).
BOOL DeleteFileA(LPCSTR lpFileName);
BOOL MoveFileA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName);
BOOL CreateDirectoryA(LPCSTR lpPathName, LPSECURITY_ATTRIBUTES lpSecurityAttributes);
BOOL RemoveDirectoryA(LPCSTR lpPathName);

// Searches deliver entries in NTFS order (ordinal comparison of the upper-cased names),
// "." and ".." first, with Windows wildcards ("*", "?", "*.*" matches every name,
// case-insensitive). Sizes are 64-bit. A link is listed as itself (size 0), and pipes,
// sockets and devices are listed like files.
HANDLE FindFirstFileA(LPCSTR lpFileName, LPWIN32_FIND_DATAA lpFindFileData);
BOOL FindNextFileA(HANDLE hFindFile, LPWIN32_FIND_DATAA lpFindFileData);
BOOL FindClose(HANDLE hFindFile);

// File handles are real file descriptors. Share modes are honoured between handles of
// this process and, with advisory locks, between processes that use the layer: a handle
// without FILE_SHARE_WRITE holds a shared lock, one opened for writing an exclusive lock.
// Reads leave the last access time as it was, as Windows does by default (for files of
// another owner, which the kernel does not allow that, it moves as the mount says).
HANDLE CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                   LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                   DWORD dwFlagsAndAttributes, HANDLE hTemplateFile);
BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead,
              LPDWORD lpNumberOfBytesRead, LPOVERLAPPED lpOverlapped);
BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite,
               LPDWORD lpNumberOfBytesWritten, LPOVERLAPPED lpOverlapped);
DWORD GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh);
BOOL GetFileSizeEx(HANDLE hFile, PLARGE_INTEGER lpFileSize);
DWORD SetFilePointer(HANDLE hFile, LONG lDistanceToMove, PLONG lpDistanceToMoveHigh,
                     DWORD dwMoveMethod);
BOOL SetEndOfFile(HANDLE hFile);
BOOL FlushFileBuffers(HANDLE hFile);
BOOL GetFileTime(HANDLE hFile, LPFILETIME lpCreationTime, LPFILETIME lpLastAccessTime,
                 LPFILETIME lpLastWriteTime);
// The creation time has no home on Linux: it is accepted and dropped; reading it gives
// the status-change time.
BOOL SetFileTime(HANDLE hFile, const FILETIME* lpCreationTime, const FILETIME* lpLastAccessTime,
                 const FILETIME* lpLastWriteTime);
BOOL CloseHandle(HANDLE hObject);  // files, searches are closed with FindClose, events

// Events and waits: enough for a cancel flag polled by the folder walks.
HANDLE CreateEventA(LPSECURITY_ATTRIBUTES lpEventAttributes, BOOL bManualReset, BOOL bInitialState,
                    LPCSTR lpName);
BOOL SetEvent(HANDLE hEvent);
BOOL ResetEvent(HANDLE hEvent);
DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds);

void Sleep(DWORD dwMilliseconds);
DWORD GetTickCount();
DWORD GetCurrentThreadId();
DWORD GetCurrentProcessId();

// Times. Local time follows the process's time zone (TZ), with the current bias as
// Windows applies it.
void GetSystemTimeAsFileTime(LPFILETIME lpSystemTimeAsFileTime);
BOOL FileTimeToLocalFileTime(const FILETIME* lpFileTime, LPFILETIME lpLocalFileTime);
BOOL LocalFileTimeToFileTime(const FILETIME* lpLocalFileTime, LPFILETIME lpFileTime);
BOOL FileTimeToSystemTime(const FILETIME* lpFileTime, LPSYSTEMTIME lpSystemTime);
BOOL SystemTimeToFileTime(const SYSTEMTIME* lpSystemTime, LPFILETIME lpFileTime);
BOOL DosDateTimeToFileTime(WORD wFatDate, WORD wFatTime, LPFILETIME lpFileTime);
BOOL FileTimeToDosDateTime(const FILETIME* lpFileTime, WORD* lpFatDate, WORD* lpFatTime);

// Code pages: CP_ACP is 936 (GBK); CP_UTF8 as on Windows.
UINT GetACP();
int MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte,
                        LPWSTR lpWideCharStr, int cchWideChar);
int WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr, int cchWideChar,
                        LPSTR lpMultiByteStr, int cbMultiByte, LPCSTR lpDefaultChar,
                        LPBOOL lpUsedDefaultChar);
BOOL IsDBCSLeadByte(BYTE TestChar);
int lstrcmpiA(LPCSTR lpString1, LPCSTR lpString2);
int lstrlenA(LPCSTR lpString);

// Volumes. Only C: exists (a root given as null, "\", "C:" or "C:\"; the volume calls
// want the final "\", else ERROR_INVALID_NAME; other drives are DRIVE_NO_ROOT_DIR and
// ERROR_PATH_NOT_FOUND). Its volume is the file system that holds the current folder:
// - drive type: DRIVE_REMOTE when /proc/self/mountinfo names a network file system for
//   it (nfs, nfs4, cifs, smb3, smbfs, ceph, 9p, fuse.sshfs, ...), else DRIVE_FIXED;
// - label: the device's name in /dev/disk/by-label, empty when it has none (most);
//   a buffer too small for it is ERROR_BAD_LENGTH;
// - serial number: the low 32 bits of statvfs's f_fsid; file system name: the Linux
//   type in capitals ("EXT4"); maximum name length: f_namemax;
// - free space: 512-byte sectors, clusters of the file system's fragment size, free
//   clusters from f_bavail; a volume of more than 2^32 clusters reports clusters twice
//   as large (and so on) so that the counts fit 32 bits and the byte totals stay right.
UINT GetDriveTypeA(LPCSTR lpRootPathName);
BOOL GetVolumeInformationA(LPCSTR lpRootPathName, LPSTR lpVolumeNameBuffer, DWORD nVolumeNameSize,
                           LPDWORD lpVolumeSerialNumber, LPDWORD lpMaximumComponentLength,
                           LPDWORD lpFileSystemFlags, LPSTR lpFileSystemNameBuffer,
                           DWORD nFileSystemNameSize);
BOOL GetDiskFreeSpaceA(LPCSTR lpRootPathName, LPDWORD lpSectorsPerCluster, LPDWORD lpBytesPerSector,
                       LPDWORD lpNumberOfFreeClusters, LPDWORD lpTotalNumberOfClusters);
