// Drives by number (1 = A: ... 26 = Z:) and the drive of a path. A drive exists when it can
// be made the current drive; a volume labelled with the word "Host" is kind 7.
#pragma once

#include <string>

#include "platform/win32.h"

const UINT DRIVE_HOST = 7;

// 1..26 from the path's first letter (no ":" needed); -1 for "", "\\..." and a non-letter.
int GetDriveNumber(const char* path);
char DriveLetter(int number);           // number + 64, unchecked
std::string DriveRootPath(int number);  // "X:\"
// The probe: the drive can be made current. The current folder is left as it was.
bool DriveExists(int number);
// DRIVE_REMOVABLE for 1 and 2 unprobed; DRIVE_UNKNOWN when absent; DRIVE_HOST for a
// "Host" label; otherwise GetDriveTypeA.
UINT GetDriveKind(int number);
// Words capitalised; empty when the drive is absent or its label cannot be read.
std::string GetVolumeLabel(int number);
// "Label (X:)"; empty when the drive is absent.
std::string GetDriveDisplayName(int number);
// 0 when the drive is not fixed; 0xFFFFFFFF when the query fails.
DWORD GetVolumeSerial(int number);
// MiB in single precision; 0 when the drive is absent or the query fails.
float GetDriveFreeMB(int number);
float GetDriveTotalMB(int number);
bool IsFixedDrivePath(const char* path);
bool IsNetworkDrivePath(const char* path);
// A path in "\NETHOOD\", a path without a drive letter, or one on a remote drive.
bool IsNetworkPath(const char* path);
// First letter and each letter after a space or "\" upper case, all others lower case.
void CapitalizeWords(std::string& text);

// True when the label, words capitalised, contains "Host": the mark of a host drive.
bool IsHostVolumeLabel(const std::string& label);
// sectors x bytes x clusters x 2^-20, each step in single precision.
float DriveSpaceInMiB(DWORD sectorsPerCluster, DWORD bytesPerSector, DWORD clusters);
