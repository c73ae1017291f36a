#include "fsutil/drive_probe.h"

#include "platform/win32.h"

namespace fsutil_drive {

bool ProbeDrive(int number) {
  // No drive lies outside A: to Z:, and the C runtime treats such numbers as a caller error.
  if (number < 1 || number > 26) return false;
  char saved[MAX_PATH];
  DWORD length = GetCurrentDirectoryA(MAX_PATH, saved);
  bool haveSaved = length > 0 && length < MAX_PATH;
  int formerDrive = _getdrive();
  if (_chdrive(number) != 0) return false;
  // Switching back by drive lands on that drive's root, or on whatever folder it last
  // remembered, and a UNC current folder has no drive number at all: restore the folder.
  if (!(haveSaved && SetCurrentDirectoryA(saved)) && formerDrive > 0) _chdrive(formerDrive);
  return true;
}

}  // namespace fsutil_drive
