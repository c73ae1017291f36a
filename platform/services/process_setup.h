// What the program sets for its whole process, once, at the start of main: settings that a
// library must not make behind the program's back (signal handlers and the like).
#pragma once

void SetUpProcess();
