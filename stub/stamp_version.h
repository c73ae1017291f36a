// Writes a version a.b.c.d into an executable's version resource: the four numbers into the
// fixed part and the text over the UTF-16 FileVersion and ProductVersion values of the first
// translation's string table, in place (nothing moves or changes size), as the resource of
// the first translation's language.
//
// True only when the update was committed and the version service now reads the stamped
// block. False, with the target unchanged, when the target has no readable version block,
// the block has no translation or its table lacks either string, the text (ASCII) with its
// zero does not fit the room either string's node holds, or no update can be made.
//
// When the loader prefers another version resource over the one written (a language-neutral
// one, which it takes first), the stamped block is written once more as the neutral one; if
// the service still reads another block, the result is false.
#pragma once

bool StampVersion(const char* target, const char* versionText);
