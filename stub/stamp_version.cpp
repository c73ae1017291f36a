// Placeholder until the version stamping lands: reports that nothing was committed.
#include "stub/stamp_version.h"

bool StampVersion(const char*, const char*) { return false; }
