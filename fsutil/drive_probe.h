// The probe that decides whether a drive exists: it can be made the current drive.
#pragma once

namespace fsutil_drive {

// True when drive number (1 = A: ... 26 = Z:) can be made current. The current folder is
// the same afterwards as before, not merely the same drive.
bool ProbeDrive(int number);

}  // namespace fsutil_drive
