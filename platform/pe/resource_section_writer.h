// A resource tree as the content of a resource section, in two steps: the plan says where
// everything goes (directory tables breadth-first: root, types, names; then the data entries,
// then the names as length-prefixed UTF-16, then each leaf's bytes aligned to 8) and how large
// the section is, whatever its address; the writing then builds the tables for the address the
// section gets. Leaf bytes stay where they are and are listed by offset, so a large leaf is
// never copied to lay a section out.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/pe/byte_range.h"
#include "platform/pe/resource_tree.h"

namespace pe {

struct ResourceSectionPlan {
  std::vector<uint64_t> typeTableOffsets;               // per type
  std::vector<std::vector<uint64_t>> nameTableOffsets;  // per type, per name
  uint64_t dataEntries = 0;                             // the first data entry
  std::map<std::u16string, uint64_t> strings;           // each name, once
  uint64_t tablesEnd = 0;
  std::vector<uint32_t> leafOffsets;  // in tree order; multiples of 8, after the tables
  uint32_t size = 0;                  // tables, leaves and the padding between them
};

struct ResourceSection {
  std::vector<uint8_t> tables;  // directories, data entries and names, from offset 0
  struct Placed {
    uint32_t offset;  // from the start of the section; a multiple of 8
    ByteRange data;
  };
  std::vector<Placed> leaves;  // ascending offsets, after the tables
  uint32_t size = 0;           // tables, leaves and the padding between them
};

// False with a message when the tree cannot be expressed (too many entries in a directory,
// offsets past 2 GiB, a name longer than 65535 units).
bool PlanResourceSection(const ResourceTree& tree, ResourceSectionPlan& plan, std::string& error);

// The section of `plan` at `sectionRva`. False with a message when its data would end past
// 4 GiB of address space.
bool WriteResourceSection(const ResourceTree& tree, const ResourceSectionPlan& plan,
                          uint32_t sectionRva, ResourceSection& out, std::string& error);

// Both steps at once.
bool WriteResourceSection(const ResourceTree& tree, uint32_t sectionRva, ResourceSection& out,
                          std::string& error);

}  // namespace pe
