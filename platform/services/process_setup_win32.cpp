#include "platform/services/process_setup.h"

// The win32 build reads source files into memory instead of mapping them: nothing of the
// process needs setting up.
void SetUpProcess() {}
