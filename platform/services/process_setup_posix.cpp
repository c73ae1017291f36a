#include "platform/posix/native.h"
#include "platform/services/process_setup.h"

// Mapped source files survive being cut short by another process.
void SetUpProcess() { posix::InstallMappingGuard(); }
