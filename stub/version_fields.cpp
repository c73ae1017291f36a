#include "stub/version_fields.h"

#include <cstdio>
#include <cstring>

namespace {

const size_t kFixedPartBytes = 13 * 4;
const uint32_t kFixedPartSignature = 0xFEEF04BDu;

}  // namespace

bool FirstTranslation(const VersionBlock& block, VersionTranslation* translation) {
  VersionNode node;
  if (!block.Find("\\VarFileInfo\\Translation", &node) || node.valueBytes < 4) return false;
  translation->language = block.Word(node.value);
  translation->codePage = block.Word(node.value + 2);
  return true;
}

bool FixedPartOffset(const VersionBlock& block, size_t* offset) {
  if (!block.valid()) return false;
  const VersionNode& root = block.root();
  if (root.valueBytes < kFixedPartBytes || block.Dword(root.value) != kFixedPartSignature) {
    return false;
  }
  *offset = root.value;
  return true;
}

std::string VersionStringPath(const VersionTranslation& translation, const char* name) {
  char table[16];
  snprintf(table, sizeof table, "%04x%04x", static_cast<unsigned>(translation.language),
           static_cast<unsigned>(translation.codePage));
  return std::string("\\StringFileInfo\\") + table + "\\" + name;
}

namespace {

// A string is a leaf: its value may fill the node, whatever wValueLength says.
void TakeString(const VersionNode& node, VersionString* string) {
  string->value = node.value;
  string->units = VersionBlock::LeafSpace(node) / 2;
}

}  // namespace

bool FindVersionString(const VersionBlock& block, const VersionTranslation& translation,
                       const char* name, VersionString* string) {
  VersionNode node;
  if (!block.Find(VersionStringPath(translation, name).c_str(), &node)) return false;
  TakeString(node, string);
  return true;
}

bool FindTableString(const VersionBlock& block, const VersionNode& table, const char* name,
                     VersionString* string) {
  VersionNode node;
  if (!block.FindChild(table, name, strlen(name), &node)) return false;
  TakeString(node, string);
  return true;
}

std::vector<VersionNode> StringTables(const VersionBlock& block) {
  std::vector<VersionNode> tables;
  VersionNode info, table;
  if (!block.Find("\\StringFileInfo", &info)) return tables;
  for (bool more = block.FirstChild(info, &table); more; more = block.NextChild(info, table, &table)) {
    tables.push_back(table);
  }
  return tables;
}

std::u16string ReadVersionString(const VersionBlock& block, const VersionString& string) {
  std::u16string text;
  for (size_t i = 0; i < string.units; ++i) {
    const char16_t unit = block.Word(string.value + 2 * i);
    if (unit == 0) break;
    text.push_back(unit);
  }
  return text;
}
