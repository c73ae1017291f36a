// Drive numbers and paths: the letter and root of a drive, the drive of a path, and whether a path
// lies on a fixed drive, a network drive or the network at all.
#include "fsutil/drive_queries.h"

#include "platform/base/dbcs_text.h"

int GetDriveNumber(const char* path) {
  if (path == nullptr || path[0] == '\0') return -1;
  // A UNC path has no drive.
  if (dbcs::FindText(path, "\\\\") == path) return -1;
  // Upper case as the C locale has it: only a to z change. No ":" is required, so a
  // relative path that begins with a letter gives that letter's drive.
  int c = static_cast<unsigned char>(path[0]);
  if (c >= 'a' && c <= 'z') c -= 'a' - 'A';
  int number = c - 64;
  return number >= 1 && number <= 26 ? number : -1;
}

char DriveLetter(int number) { return static_cast<char>(number + 64); }

std::string DriveRootPath(int number) { return std::string{DriveLetter(number), ':', '\\'}; }

bool IsFixedDrivePath(const char* path) {
  return GetDriveKind(GetDriveNumber(path)) == DRIVE_FIXED;
}

bool IsNetworkDrivePath(const char* path) {
  int number = GetDriveNumber(path);
  return number > 0 && GetDriveKind(number) == DRIVE_REMOTE;
}

bool IsNetworkPath(const char* path) {
  if (path == nullptr) return true;
  // The shell's folder of network shortcuts, matched as it is written in capitals.
  if (dbcs::FindText(path, "\\NETHOOD\\") != nullptr) return true;
  if (GetDriveNumber(path) == -1) return true;
  return IsNetworkDrivePath(path);
}
