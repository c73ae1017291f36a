#include "platform/services/mapping_guard_posix.h"
#include "platform/services/process_setup.h"

// Mapped source files survive being cut short by another process.
void SetUpProcess() { mapping_guard::InstallHandler(); }
