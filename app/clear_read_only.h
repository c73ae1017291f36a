// Read-only files (version-control checkouts often are) keep the staging copy, and with it
// the staging folder, from being removed; the run clears them before removing it.
#pragma once

// Clears the read-only attribute of the folder and of everything below it. Links to
// folders (reparse points) are not entered, and nothing deeper than MAX_PATH is walked,
// so the walk always ends. Quiet when the folder is missing.
void ClearReadOnlyTree(const char* folder);

// Removes the folder and everything in it (DeleteFolder, messages pumped). Only when that
// fails are read-only attributes cleared and the removal tried once more, so the common
// tree, which has none, is walked once.
void DeleteFolderClearingReadOnly(const char* folder);
