// Test-only: builds VS_VERSIONINFO blocks byte by byte, laid out the way resource compilers
// lay them out (a node's length stops after its last byte, padding to 32 bits comes before
// the next sibling), with knobs for the irregular blocks that real stubs carry.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace version_test {

typedef std::vector<uint8_t> Bytes;

struct Node {
  std::string key;       // ASCII
  uint16_t type = 0;     // 1 text, 0 binary
  Bytes value;           // the value's bytes as stored (text: UTF-16 with its zero)
  int valueLength = -1;  // recorded wValueLength; -1: the true one
  std::vector<Node> children;
};

inline void PutWord(Bytes* out, size_t at, uint16_t v) {
  (*out)[at] = static_cast<uint8_t>(v & 0xFF);
  (*out)[at + 1] = static_cast<uint8_t>(v >> 8);
}

inline void AppendWord(Bytes* out, uint16_t v) {
  out->push_back(static_cast<uint8_t>(v & 0xFF));
  out->push_back(static_cast<uint8_t>(v >> 8));
}

inline void AppendDword(Bytes* out, uint32_t v) {
  AppendWord(out, static_cast<uint16_t>(v & 0xFFFF));
  AppendWord(out, static_cast<uint16_t>(v >> 16));
}

inline void Pad4(Bytes* out) {
  while (out->size() % 4) out->push_back(0);
}

// Appends the node at the end of `out` (which must be 32-bit aligned there).
inline void Serialize(const Node& node, Bytes* out) {
  const size_t start = out->size();
  AppendWord(out, 0);
  const uint16_t units = static_cast<uint16_t>(node.value.size() / 2);
  const uint16_t trueLength = node.type == 1 ? units : static_cast<uint16_t>(node.value.size());
  AppendWord(out, node.valueLength >= 0 ? static_cast<uint16_t>(node.valueLength) : trueLength);
  AppendWord(out, node.type);
  for (char c : node.key) AppendWord(out, static_cast<uint8_t>(c));
  AppendWord(out, 0);
  if (!node.value.empty() || !node.children.empty()) Pad4(out);
  out->insert(out->end(), node.value.begin(), node.value.end());
  for (const Node& child : node.children) {
    Pad4(out);
    Serialize(child, out);
  }
  PutWord(out, start, static_cast<uint16_t>(out->size() - start));
}

// A text value: the text, its zero, then `spare` more units of room (zeros).
inline Node Text(const std::string& key, const std::string& text, size_t spare = 0) {
  Node n;
  n.key = key;
  n.type = 1;
  for (char c : text) AppendWord(&n.value, static_cast<uint8_t>(c));
  for (size_t i = 0; i <= spare; ++i) AppendWord(&n.value, 0);
  // Compilers record the text's units with its zero.
  n.valueLength = static_cast<int>(text.size() + 1);
  return n;
}

// A node that only holds children: string tables and the two info nodes.
inline Node Parent(const std::string& key, std::vector<Node> children) {
  Node n;
  n.key = key;
  n.type = 1;
  n.children = std::move(children);
  return n;
}

inline Node Table(const std::string& key, std::vector<Node> strings) {
  return Parent(key, std::move(strings));
}

inline Node StringFileInfo(std::vector<Node> tables) {
  return Parent("StringFileInfo", std::move(tables));
}

inline Node VarFileInfo(std::vector<uint32_t> translations) {
  Node var;
  var.key = "Translation";
  for (uint32_t t : translations) AppendDword(&var.value, t);
  return Parent("VarFileInfo", {var});
}

// language in the low half, code page in the high half, as the format stores them
inline uint32_t Translation(uint16_t language, uint16_t codePage) {
  return static_cast<uint32_t>(language) | (static_cast<uint32_t>(codePage) << 16);
}

inline Bytes FixedPart(uint32_t fileMS, uint32_t fileLS, uint32_t productMS, uint32_t productLS) {
  Bytes b;
  const uint32_t fields[13] = {0xFEEF04BDu, 0x00010000u, fileMS, fileLS,   productMS,
                               productLS,   0x3Fu,       0,      0x40004u, 1,
                               0,           0,           0};
  for (uint32_t f : fields) AppendDword(&b, f);
  return b;
}

inline Node Root(Bytes fixedPart, std::vector<Node> children) {
  Node n;
  n.key = "VS_VERSION_INFO";
  n.type = 0;
  n.value = std::move(fixedPart);
  n.children = std::move(children);
  return n;
}

inline Bytes Build(const Node& root) {
  Bytes out;
  Serialize(root, &out);
  return out;
}

}  // namespace version_test
