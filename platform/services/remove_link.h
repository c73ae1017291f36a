// Inside the place services: removing a link where the platform removes links as links.
#pragma once

#include "platform/win32.h"

// A link to a folder goes by RemoveDirectoryA, any other link by DeleteFileA; a read-only
// link is let go of that bit and tried once more.
bool RemoveLinkAsLink(const char* path, DWORD attributes);
