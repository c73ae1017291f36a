// The parts of a version block that the version stamping reads and writes, found by the
// version query paths: the first translation, the fixed part, the strings of a table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/pe/version_block.h"

struct VersionTranslation {
  uint16_t language = 0;
  uint16_t codePage = 0;
};

// The first entry of "\VarFileInfo\Translation"; false when there is none.
bool FirstTranslation(const pe::VersionBlock& block, VersionTranslation* translation);

// Where the VS_FIXEDFILEINFO lies: the root's value, when it is long enough and carries
// the record's signature; false when the block has no fixed part.
bool FixedPartOffset(const pe::VersionBlock& block, size_t* offset);

// "\StringFileInfo\llllcccc\<name>": language and code page as lower-case hex digits.
std::string VersionStringPath(const VersionTranslation& translation, const char* name);

// A string value and the room its node holds for it.
struct VersionString {
  size_t value = 0;  // offset of the first UTF-16 unit
  size_t units = 0;  // units that fit in the node, the terminating zero included
};

bool FindVersionString(const pe::VersionBlock& block, const VersionTranslation& translation,
                       const char* name, VersionString* string);
// The same in a given string table node.
bool FindTableString(const pe::VersionBlock& block, const pe::VersionNode& table, const char* name,
                     VersionString* string);

// The string tables of "\StringFileInfo", in block order; empty when there is none.
std::vector<pe::VersionNode> StringTables(const pe::VersionBlock& block);

// The current text: the units before the first zero (or all of them).
std::u16string ReadVersionString(const pe::VersionBlock& block, const VersionString& string);
