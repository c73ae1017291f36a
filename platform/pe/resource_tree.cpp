#include "platform/pe/resource_tree.h"

#include <set>

#include "platform/pe/byte_reader.h"

namespace pe {

const ResourceLeaf* ResourceTree::Find(const ResourceId& type, const ResourceId& name,
                                       uint16_t language) const {
  auto t = types.find(type);
  if (t == types.end()) return nullptr;
  auto n = t->second.names.find(name);
  if (n == t->second.names.end()) return nullptr;
  auto l = n->second.languages.find(language);
  return l == n->second.languages.end() ? nullptr : &l->second;
}

std::vector<uint16_t> ResourceTree::Languages(const ResourceId& type,
                                              const ResourceId& name) const {
  std::vector<uint16_t> out;
  auto t = types.find(type);
  if (t == types.end()) return out;
  auto n = t->second.names.find(name);
  if (n == t->second.names.end()) return out;
  for (const auto& l : n->second.languages) out.push_back(l.first);
  return out;
}

void ResourceTree::Set(const ResourceId& type, const ResourceId& name, uint16_t language,
                       ResourceLeaf leaf) {
  types[type].names[name].languages[language] = std::move(leaf);
}

bool ResourceTree::Remove(const ResourceId& type, const ResourceId& name, uint16_t language) {
  auto t = types.find(type);
  if (t == types.end()) return false;
  auto n = t->second.names.find(name);
  if (n == t->second.names.end()) return false;
  if (n->second.languages.erase(language) == 0) return false;
  if (n->second.languages.empty()) t->second.names.erase(n);
  if (t->second.names.empty()) types.erase(t);
  return true;
}

size_t ResourceTree::LeafCount() const {
  size_t count = 0;
  for (const auto& t : types) {
    for (const auto& n : t.second.names) count += n.second.languages.size();
  }
  return count;
}

namespace {

constexpr uint32_t kHighBit = 0x80000000u;

// Reads the directory inside the resource region [base, base + limit) of the file.
class DirectoryReader {
 public:
  DirectoryReader(const Image& image, const uint8_t* data, size_t size, uint64_t base,
                  uint64_t limit, const std::shared_ptr<const std::vector<uint8_t>>& owner,
                  std::string& error)
      : image_(image),
        file_(data, size),
        base_(base),
        limit_(limit),
        owner_(owner),
        error_(error) {}

  bool ReadTree(ResourceTree& tree) {
    std::vector<Entry> types;
    if (!ReadTable(0, tree.info, types)) return false;
    for (const Entry& t : types) {
      if (!t.isDirectory) return Fail("resource type entry without a directory");
      TypeDirectory& typeDir = tree.types[t.id];
      std::vector<Entry> names;
      if (!ReadTable(t.target, typeDir.info, names)) return false;
      for (const Entry& n : names) {
        if (!n.isDirectory) return Fail("resource name entry without a directory");
        NameDirectory& nameDir = typeDir.names[n.id];
        std::vector<Entry> languages;
        if (!ReadTable(n.target, nameDir.info, languages)) return false;
        for (const Entry& l : languages) {
          if (l.isDirectory) return Fail("resource directory nested deeper than three levels");
          if (!l.id.isNumber()) return Fail("named resource language");
          ResourceLeaf leaf;
          if (!ReadLeaf(l.target, leaf)) return false;
          nameDir.languages[l.id.number()] = std::move(leaf);
        }
      }
    }
    return true;
  }

 private:
  struct Entry {
    ResourceId id;
    bool isDirectory;
    uint32_t target;  // offset in the resource region
  };

  bool Fail(const char* message) {
    error_ = message;
    return false;
  }
  bool U16(uint64_t offset, uint16_t& out) {
    return offset + 2 <= limit_ && file_.U16(base_ + offset, out);
  }
  bool U32(uint64_t offset, uint32_t& out) {
    return offset + 4 <= limit_ && file_.U32(base_ + offset, out);
  }

  bool ReadTable(uint32_t offset, DirectoryInfo& info, std::vector<Entry>& entries) {
    // Every table is read once: a second visit means the directory loops or shares tables.
    if (!visited_.insert(offset).second) return Fail("resource directory loops");
    uint16_t named = 0, ids = 0;
    if (!U32(offset, info.characteristics) || !U32(offset + 4, info.timeDateStamp) ||
        !U16(offset + 8, info.majorVersion) || !U16(offset + 10, info.minorVersion) ||
        !U16(offset + 12, named) || !U16(offset + 14, ids)) {
      return Fail("resource directory table out of range");
    }
    uint64_t count = static_cast<uint64_t>(named) + ids;
    if (offset + 16 + count * 8 > limit_) return Fail("resource directory entries out of range");
    std::set<ResourceId, ResourceIdOrder> seen;
    for (uint64_t i = 0; i < count; ++i) {
      uint32_t nameField = 0, targetField = 0;
      U32(offset + 16 + i * 8, nameField);
      U32(offset + 20 + i * 8, targetField);
      Entry e;
      if (nameField & kHighBit) {
        if (!ReadName(nameField & ~kHighBit, e.id)) return false;
      } else {
        if (nameField > 0xFFFF) return Fail("resource id out of range");
        e.id = ResourceId::Number(static_cast<uint16_t>(nameField));
      }
      e.isDirectory = (targetField & kHighBit) != 0;
      e.target = targetField & ~kHighBit;
      if (!seen.insert(e.id).second) return Fail("duplicate resource directory entry");
      entries.push_back(std::move(e));
    }
    return true;
  }

  bool ReadName(uint32_t offset, ResourceId& id) {
    uint16_t length = 0;
    if (!U16(offset, length) || offset + 2 + 2ull * length > limit_) {
      return Fail("resource name out of range");
    }
    std::u16string name(length, u'\0');
    for (uint16_t i = 0; i < length; ++i) {
      uint16_t unit = 0;
      U16(offset + 2 + 2ull * i, unit);
      name[i] = static_cast<char16_t>(unit);
    }
    id = ResourceId::Name(std::move(name));
    return true;
  }

  bool ReadLeaf(uint32_t offset, ResourceLeaf& leaf) {
    uint32_t rva = 0, size = 0;
    if (!U32(offset, rva) || !U32(offset + 4, size) || !U32(offset + 8, leaf.codePage) ||
        !U32(offset + 12, leaf.reserved)) {
      return Fail("resource data entry out of range");
    }
    if (size == 0) return true;
    uint64_t at = 0;
    if (!image_.RvaToOffset(rva, size, at)) return Fail("resource data out of range");
    const uint8_t* bytes = file_.data() + at;
    leaf.data = owner_ ? ByteRange(owner_, bytes, size) : ByteRange(bytes, size);
    return true;
  }

  const Image& image_;
  ByteReader file_;
  uint64_t base_;
  uint64_t limit_;
  const std::shared_ptr<const std::vector<uint8_t>>& owner_;
  std::string& error_;
  std::set<uint32_t> visited_;
};

}  // namespace

bool ReadResourceTree(const Image& image, const uint8_t* data, size_t size,
                      const std::shared_ptr<const std::vector<uint8_t>>& owner, ResourceTree& tree,
                      std::string& error) {
  tree = ResourceTree();
  DataDirectory dir = image.Directory(kResourceDirectory);
  if (dir.rva == 0) return true;
  const Section* section = image.SectionAt(dir.rva);
  if (section == nullptr) {
    error = "resource directory outside every section";
    return false;
  }
  uint64_t inside = dir.rva - section->virtualAddress;
  if (inside >= section->BackedSize()) {
    error = "resource directory outside the file";
    return false;
  }
  DirectoryReader reader(image, data, size, section->rawPointer + inside,
                         section->BackedSize() - inside, owner, error);
  if (!reader.ReadTree(tree)) {
    tree = ResourceTree();
    return false;
  }
  return true;
}

}  // namespace pe
