#include "platform/process_setup.h"

// Windows reports a lost mapped page as an exception of the reading thread; nothing is
// process-wide here.
void SetUpProcess() {}
