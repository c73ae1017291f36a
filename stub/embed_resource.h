// Puts a data file's bytes (or a text with its terminating zero) into an executable as the
// resource (type, identifier, language 2052). True when the update was committed; a data
// file that cannot be read in full leaves the target unchanged and gives false.
#pragma once

#include "platform/win32.h"

bool EmbedResource(const char* dataFile, const char* type, const char* target, WORD identifier,
                   const char* text);
