// Entry names that Windows would take for a device instead of a file.
#pragma once

// True when any component of the name ("\" or "/" separated) is a device name: CON, PRN,
// AUX, NUL, CONIN$, CONOUT$, COM0-COM9 or LPT0-LPT9, in any letter case, with or without
// an extension, and with trailing dots or spaces (Windows drops them: "nul .txt" and
// "CON." are the devices too).
bool NamesDevice(const char* name);
