// Writes a version a.b.c.d into an executable's version resource: the fixed numbers and
// the FileVersion and ProductVersion strings of the first translation, in place, when the
// text fits the strings' space. True when the update was committed.
#pragma once

bool StampVersion(const char* target, const char* versionText);
