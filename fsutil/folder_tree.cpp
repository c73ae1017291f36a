// Placeholder until the folder-tree operations land: every operation reports failure.
#include "fsutil/folder_tree.h"

bool CreateFolderTree(const char*) { return false; }
bool CopyFolderTree(const char*, const char*, int, const char*, HANDLE, int) { return false; }
bool CopyFolder(const char*, const char*, HANDLE, int) { return false; }
bool EmptyFolder(const char*, int, const char*, HANDLE, int) { return false; }
bool DeleteFolder(const char*, HANDLE, int) { return false; }
bool MoveFolderTree(const char*, const char*, int, const char*, HANDLE, int) { return false; }
bool MoveFolder(const char*, const char*, HANDLE, int) { return false; }
double GetFolderSize(const char*, int, const char*, HANDLE, int) { return 0; }
void PumpMessages() {}
void AddTrailingBackslash(std::string&) {}
void RemoveTrailingBackslash(std::string&) {}
