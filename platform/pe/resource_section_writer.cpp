#include "platform/pe/resource_section_writer.h"

#include "platform/pe/byte_reader.h"

namespace pe {

namespace {

constexpr uint32_t kHighBit = 0x80000000u;
constexpr uint64_t kTableHeader = 16;
constexpr uint64_t kEntrySize = 8;
constexpr uint64_t kDataEntrySize = 16;

uint64_t TableSize(size_t entries) { return kTableHeader + kEntrySize * entries; }

size_t NamedCount(const std::vector<ResourceId>& keys) {
  size_t n = 0;
  for (const ResourceId& k : keys) n += k.isNumber() ? 0 : 1;
  return n;
}

void PutTableHeader(uint8_t* at, const DirectoryInfo& info, size_t named, size_t ids) {
  PutU32(at, info.characteristics);
  PutU32(at + 4, info.timeDateStamp);
  PutU16(at + 8, info.majorVersion);
  PutU16(at + 10, info.minorVersion);
  PutU16(at + 12, static_cast<uint16_t>(named));
  PutU16(at + 14, static_cast<uint16_t>(ids));
}

}  // namespace

bool PlanResourceSection(const ResourceTree& tree, ResourceSectionPlan& plan, std::string& error) {
  plan = ResourceSectionPlan();
  // Entry counts are 16-bit fields.
  bool countsFit = tree.types.size() <= 0xFFFF;
  for (const auto& t : tree.types) {
    countsFit = countsFit && t.second.names.size() <= 0xFFFF;
    for (const auto& n : t.second.names)
      countsFit = countsFit && n.second.languages.size() <= 0xFFFF;
  }
  if (!countsFit) {
    error = "too many resource entries in one directory";
    return false;
  }
  uint64_t at = TableSize(tree.types.size());
  size_t leafCount = 0;
  auto addString = [&plan](const ResourceId& id) {
    if (!id.isNumber()) plan.strings.emplace(id.name(), 0);
  };
  for (const auto& t : tree.types) {
    plan.typeTableOffsets.push_back(at);
    at += TableSize(t.second.names.size());
    addString(t.first);
  }
  for (const auto& t : tree.types) {
    plan.nameTableOffsets.emplace_back();
    for (const auto& n : t.second.names) {
      plan.nameTableOffsets.back().push_back(at);
      at += TableSize(n.second.languages.size());
      leafCount += n.second.languages.size();
      addString(n.first);
    }
  }
  plan.dataEntries = at;
  at += kDataEntrySize * leafCount;
  for (auto& s : plan.strings) {
    if (s.first.size() > 0xFFFF) {
      error = "resource name longer than 65535 characters";
      return false;
    }
    s.second = at;
    at += 2 + 2 * s.first.size();
  }
  plan.tablesEnd = at;
  if (plan.tablesEnd >= kHighBit) {
    error = "resource directory too large";
    return false;
  }

  // Leaf data after the tables, each aligned to 8.
  uint64_t end = plan.tablesEnd;
  for (const auto& t : tree.types) {
    for (const auto& n : t.second.names) {
      for (const auto& l : n.second.languages) {
        uint64_t offset = AlignUp(end, 8);
        end = offset + l.second.data.size();
        if (end > 0xFFFFFFFFull) {
          error = "resource data too large";
          return false;
        }
        plan.leafOffsets.push_back(static_cast<uint32_t>(offset));
      }
    }
  }
  plan.size = static_cast<uint32_t>(end);
  return true;
}

bool WriteResourceSection(const ResourceTree& tree, const ResourceSectionPlan& plan,
                          uint32_t sectionRva, ResourceSection& out, std::string& error) {
  out = ResourceSection();
  if (plan.size > 0xFFFFFFFFull - sectionRva) {
    error = "resource data too large";
    return false;
  }
  out.size = plan.size;
  size_t placed = 0;
  for (const auto& t : tree.types) {
    for (const auto& n : t.second.names) {
      for (const auto& l : n.second.languages) {
        out.leaves.push_back({plan.leafOffsets[placed++], l.second.data});
      }
    }
  }
  std::vector<uint8_t>& b = out.tables;
  b.assign(plan.tablesEnd, 0);
  auto putEntry = [&](uint64_t entryAt, const ResourceId& id, uint32_t target) {
    uint32_t nameField =
        id.isNumber() ? id.number() : kHighBit | static_cast<uint32_t>(plan.strings.at(id.name()));
    PutU32(&b[entryAt], nameField);
    PutU32(&b[entryAt + 4], target);
  };

  std::vector<ResourceId> keys;
  for (const auto& t : tree.types) keys.push_back(t.first);
  PutTableHeader(&b[0], tree.info, NamedCount(keys), keys.size() - NamedCount(keys));
  size_t ti = 0;
  size_t leaf = 0;
  for (const auto& t : tree.types) {
    putEntry(kTableHeader + kEntrySize * ti, t.first,
             kHighBit | static_cast<uint32_t>(plan.typeTableOffsets[ti]));
    uint64_t typeTable = plan.typeTableOffsets[ti];
    keys.clear();
    for (const auto& n : t.second.names) keys.push_back(n.first);
    PutTableHeader(&b[typeTable], t.second.info, NamedCount(keys), keys.size() - NamedCount(keys));
    size_t ni = 0;
    for (const auto& n : t.second.names) {
      uint64_t nameTable = plan.nameTableOffsets[ti][ni];
      putEntry(typeTable + kTableHeader + kEntrySize * ni, n.first,
               kHighBit | static_cast<uint32_t>(nameTable));
      PutTableHeader(&b[nameTable], n.second.info, 0, n.second.languages.size());
      size_t li = 0;
      for (const auto& l : n.second.languages) {
        uint64_t dataEntry = plan.dataEntries + kDataEntrySize * leaf;
        putEntry(nameTable + kTableHeader + kEntrySize * li, ResourceId::Number(l.first),
                 static_cast<uint32_t>(dataEntry));
        PutU32(&b[dataEntry], sectionRva + out.leaves[leaf].offset);
        PutU32(&b[dataEntry + 4], static_cast<uint32_t>(l.second.data.size()));
        PutU32(&b[dataEntry + 8], l.second.codePage);
        PutU32(&b[dataEntry + 12], l.second.reserved);
        ++li;
        ++leaf;
      }
      ++ni;
    }
    ++ti;
  }
  for (const auto& s : plan.strings) {
    PutU16(&b[s.second], static_cast<uint16_t>(s.first.size()));
    for (size_t i = 0; i < s.first.size(); ++i) PutU16(&b[s.second + 2 + 2 * i], s.first[i]);
  }
  return true;
}

bool WriteResourceSection(const ResourceTree& tree, uint32_t sectionRva, ResourceSection& out,
                          std::string& error) {
  ResourceSectionPlan plan;
  return PlanResourceSection(tree, plan, error) &&
         WriteResourceSection(tree, plan, sectionRva, out, error);
}

}  // namespace pe
