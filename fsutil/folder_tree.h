// Folder trees: create, copy, empty, remove, move and measure them through the Win32 ANSI
// file services, with an optional cancel event polled between entries and an optional
// pumping of the thread's messages. Names that begin with "." are never copied, deleted
// or counted. Paths are ANSI path strings.
#pragma once

#include <string>

#include "platform/win32.h"

// Creates every missing folder of the path (with or without a final "\"). On false the
// thread's last error is the one left by the failed creation.
bool CreateFolderTree(const char* path);

bool CopyFolderTree(const char* source, const char* target, int recurse, const char* pattern,
                    HANDLE cancelEvent, int processMessages);
bool CopyFolder(const char* source, const char* target, HANDLE cancelEvent, int processMessages);

bool EmptyFolder(const char* folder, int recurse, const char* pattern, HANDLE cancelEvent,
                 int processMessages);
// True when the folder is gone, or was never a folder.
bool DeleteFolder(const char* folder, HANDLE cancelEvent, int processMessages);

bool MoveFolderTree(const char* source, const char* target, int recurse, const char* pattern,
                    HANDLE cancelEvent, int processMessages);
bool MoveFolder(const char* source, const char* target, HANDLE cancelEvent, int processMessages);

// Bytes below the folder; 0 when it is missing or not a folder; -1 when cancelled.
double GetFolderSize(const char* folder, int recurse, const char* pattern, HANDLE cancelEvent,
                     int processMessages);

// Dispatches every pending message of the calling thread; never waits.
void PumpMessages();

// Trailing white space is dropped first; the final "\" is found with a multibyte-aware
// search. An empty string stays empty.
void AddTrailingBackslash(std::string& path);
void RemoveTrailingBackslash(std::string& path);
