// Stamps a version text into a version block held in memory, all or nothing: the four
// numbers into the fixed part (when the block has one) and the text over the UTF-16
// FileVersion and ProductVersion values of the first translation's string table, in
// place. Nothing in the block moves or changes size; a string's recorded length stays.
#pragma once

#include <cstddef>
#include <cstdint>

// `size`: the block's bytes (its root's length or more). False, with the block untouched,
// when the block cannot be read, has no translation or lacks either string, when the text
// is not ASCII, or when the text with its zero does not fit the room either string's node
// holds. On success *language is the first translation's language.
bool StampVersionBlock(uint8_t* block, size_t size, const char* versionText, uint16_t* language);

// The same for one version resource among several: the fixed part (when there is one) and
// the FileVersion and ProductVersion values of every string table of the block, whatever
// its translations say. All or nothing, with the same rules for each string; false also
// when the block has no string table or a table lacks either string.
bool StampEveryStringTable(uint8_t* block, size_t size, const char* versionText);
