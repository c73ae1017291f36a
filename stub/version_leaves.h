// Every version resource of an executable (RT_VERSION, name 1), one per language, read as
// data the way the loader keeps them: a multilingual product carries one in each language,
// and every one of them is what some user's Windows shows.
#pragma once

#include <cstdint>
#include <vector>

struct VersionLeaf {
  uint16_t language = 0;
  std::vector<uint8_t> bytes;  // the resource's bytes, all of them
};

// In directory order (ascending languages). False when the file cannot be loaded as data
// or a resource cannot be read; true with no leaves when it has no version resource.
bool ReadVersionLeaves(const char* target, std::vector<VersionLeaf>& leaves);
