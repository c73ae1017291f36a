// Writes a resource tree as the content of a resource section placed at a given RVA, the
// whole layout computed first: directory tables breadth-first (root, types, names), then the
// data entries, then the names as length-prefixed UTF-16, then each leaf's bytes aligned to
// 8. The tables are built here; leaf bytes stay where they are and are listed by offset, so
// a large leaf is never copied to lay a section out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/pe/byte_range.h"
#include "platform/pe/resource_tree.h"

namespace pe {

struct ResourceSection {
  std::vector<uint8_t> tables;  // directories, data entries and names, from offset 0
  struct Placed {
    uint32_t offset;  // from the start of the section; a multiple of 8
    ByteRange data;
  };
  std::vector<Placed> leaves;  // ascending offsets, after the tables
  uint32_t size = 0;           // tables, leaves and the padding between them
};

// False with a message when the tree cannot be expressed (offsets past 2 GiB, a name longer
// than 65535 units).
bool WriteResourceSection(const ResourceTree& tree, uint32_t sectionRva, ResourceSection& out,
                          std::string& error);

}  // namespace pe
