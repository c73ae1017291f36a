// What an earlier run, a tool or a person left at the run's own places: the staging folder,
// the archive and the output file. A link there is removed itself: its target and what it
// holds are never touched, so nothing outside the run's places is changed. The places are
// seen as Windows shows them, also where the platform's own query does not (Wine 8: see
// platform/services/place_attributes.h).
#pragma once

// The staging folder: a folder there is removed with everything in it (read-only
// attributes cleared where the first removal fails), a link is removed itself. A file of
// that name is left alone: the staging copy then fails to create the folder.
void RemoveLeftoverFolder(const char* path);

// The archive: a file is deleted, read-only or not, and a link of either kind removed. A real
// folder of that name is left alone: writing the archive then fails.
void RemoveLeftoverFile(const char* path);

// The output file: a link is removed, and a pipe or socket deleted, so that the copy makes
// a file of its own there; a file stays for the copy to replace (or to refuse, when it is
// read-only). False, with the failure noted, when a link or pipe there cannot be cleared
// (a system that removes the targets of links and cannot remove pipes: Wine).
bool ClearOutputPlace(const char* path);
