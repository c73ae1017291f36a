// Entry names that stay inside the folder they are written to or extracted into.
#pragma once

// True for a relative name: not empty, no drive or ":" anywhere, no leading separator, no
// component made of dots and spaces only (Windows folds "..", ". ." and ".. " into the
// parent), no empty component except the final one after the "\" of a folder entry.
// Both "\" and "/" separate.
bool IsSafeEntryName(const char* name);

// A name the archiver may write: a safe one that names no device either (a Windows
// extractor would write the device, not the file, and ours refuses it). False, with
// ERROR_INVALID_NAME left for GetLastError, otherwise.
bool IsWritableEntryName(const char* name);
