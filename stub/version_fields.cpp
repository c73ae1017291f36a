#include "stub/version_fields.h"

#include <cstdio>
#include <cstring>

namespace {

const size_t kFixedPartBytes = 13 * 4;
const uint32_t kFixedPartSignature = 0xFEEF04BDu;

}  // namespace

bool FirstTranslation(const pe::VersionBlock& block, VersionTranslation* translation) {
  pe::VersionNode node;
  if (!block.Find("\\VarFileInfo\\Translation", &node) || node.valueBytes < 4) return false;
  translation->language = block.Word(node.value);
  translation->codePage = block.Word(node.value + 2);
  return true;
}

bool FixedPartOffset(const pe::VersionBlock& block, size_t* offset) {
  if (!block.valid()) return false;
  const pe::VersionNode& root = block.root();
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
void TakeString(const pe::VersionNode& node, VersionString* string) {
  string->value = node.value;
  string->units = pe::VersionBlock::LeafSpace(node) / 2;
}

}  // namespace

bool FindVersionString(const pe::VersionBlock& block, const VersionTranslation& translation,
                       const char* name, VersionString* string) {
  pe::VersionNode node;
  if (!block.Find(VersionStringPath(translation, name).c_str(), &node)) return false;
  TakeString(node, string);
  return true;
}

bool FindTableString(const pe::VersionBlock& block, const pe::VersionNode& table, const char* name,
                     VersionString* string) {
  pe::VersionNode node;
  if (!block.FindChild(table, name, strlen(name), &node)) return false;
  TakeString(node, string);
  return true;
}

std::vector<pe::VersionNode> StringTables(const pe::VersionBlock& block) {
  std::vector<pe::VersionNode> tables;
  pe::VersionNode info, table;
  if (!block.Find("\\StringFileInfo", &info)) return tables;
  for (bool more = block.FirstChild(info, &table); more;
       more = block.NextChild(info, table, &table)) {
    tables.push_back(table);
  }
  return tables;
}

std::u16string ReadVersionString(const pe::VersionBlock& block, const VersionString& string) {
  std::u16string text;
  for (size_t i = 0; i < string.units; ++i) {
    const char16_t unit = block.Word(string.value + 2 * i);
    if (unit == 0) break;
    text.push_back(unit);
  }
  return text;
}
