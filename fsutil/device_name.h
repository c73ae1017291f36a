// Names that Windows takes for a device instead of a file: a copy to one writes to the
// device, and an archive entry of one cannot be extracted.
#pragma once

// True when any component of the name ("\" or "/" separated) is a device name: CON, PRN,
// AUX, NUL, CONIN$, CONOUT$, COM0-COM9 or LPT0-LPT9, in any letter case, with or without
// an extension, and with trailing dots or spaces (Windows drops them: "nul .txt" and
// "CON." are the devices too).
bool NamesDevice(const char* name);
