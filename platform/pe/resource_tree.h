// The resource directory of an image as a tree: type -> name -> language -> leaf. Each level
// is kept in directory order (see resource_id.h); languages are integer ids, as the loader
// looks them up. Leaves keep their bytes as ranges, so reading a tree copies no data and an
// unchanged leaf is written back byte for byte.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/pe/byte_range.h"
#include "platform/pe/pe_image.h"
#include "platform/pe/resource_id.h"

namespace pe {

// The fields of a directory table that carry no structure; kept so that a rewritten
// directory says what the original said.
struct DirectoryInfo {
  uint32_t characteristics = 0;
  uint32_t timeDateStamp = 0;
  uint16_t majorVersion = 0;
  uint16_t minorVersion = 0;
};

struct ResourceLeaf {
  ByteRange data;
  uint32_t codePage = 0;
  uint32_t reserved = 0;
};

struct NameDirectory {
  DirectoryInfo info;
  std::map<uint16_t, ResourceLeaf> languages;
};

struct TypeDirectory {
  DirectoryInfo info;
  std::map<ResourceId, NameDirectory, ResourceIdOrder> names;
};

class ResourceTree {
 public:
  DirectoryInfo info;
  std::map<ResourceId, TypeDirectory, ResourceIdOrder> types;

  // The leaf, or null.
  const ResourceLeaf* Find(const ResourceId& type, const ResourceId& name, uint16_t language) const;
  // Languages present under (type, name), ascending.
  std::vector<uint16_t> Languages(const ResourceId& type, const ResourceId& name) const;
  // Adds the leaf or replaces the one with the same key.
  void Set(const ResourceId& type, const ResourceId& name, uint16_t language, ResourceLeaf leaf);
  // Removes the leaf and any directory left empty by that; false when there was none.
  bool Remove(const ResourceId& type, const ResourceId& name, uint16_t language);
  size_t LeafCount() const;
  bool empty() const { return types.empty(); }
};

// Reads the resource directory of `image` (whose bytes are `data`). An image without one gives
// an empty tree. Leaves share `owner`, which must hold `data`, or borrow `data` when owner is
// null. False with a message when the directory is malformed: ranges outside the file,
// entries that loop or nest deeper than three levels, names out of range, duplicate keys.
bool ReadResourceTree(const Image& image, const uint8_t* data, size_t size,
                      const std::shared_ptr<const std::vector<uint8_t>>& owner, ResourceTree& tree,
                      std::string& error);

}  // namespace pe
