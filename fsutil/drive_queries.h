// Drives by number (1 = A: ... 26 = Z:) and the drive of a path. A drive exists when it can
// be made the current drive; a volume labelled with the word "Host" is kind 7.
#pragma once

#include <string>

#include "platform/win32.h"

const UINT DRIVE_HOST = 7;

int GetDriveNumber(const char* path);
char DriveLetter(int number);
std::string DriveRootPath(int number);
bool DriveExists(int number);
UINT GetDriveKind(int number);
std::string GetVolumeLabel(int number);
std::string GetDriveDisplayName(int number);
DWORD GetVolumeSerial(int number);
float GetDriveFreeMB(int number);
float GetDriveTotalMB(int number);
bool IsFixedDrivePath(const char* path);
bool IsNetworkDrivePath(const char* path);
bool IsNetworkPath(const char* path);
void CapitalizeWords(std::string& text);
