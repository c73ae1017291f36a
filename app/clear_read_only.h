// Read-only files (version-control checkouts often are) keep the staging copy, and with it
// the staging folder, from being removed; the run clears them before removing it.
#pragma once

// Clears the read-only attribute of the folder and of everything below it. Links to
// folders (reparse points) are not entered, and nothing deeper than MAX_PATH is walked,
// so the walk always ends. Quiet when the folder is missing. True when any bit was cleared.
bool ClearReadOnlyTree(const char* folder);

// Removes the folder and everything in it (DeleteFolder, messages pumped). Only when that
// fails are read-only attributes cleared, and only when there were any is the removal tried
// once more: the common tree, which has none, is walked once, and a file another process
// holds past the removal's waits is not waited for twice.
void DeleteFolderClearingReadOnly(const char* folder);
