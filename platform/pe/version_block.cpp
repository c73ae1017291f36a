#include "platform/pe/version_block.h"

namespace pe {

namespace {

const size_t kHeaderBytes = 6;  // wLength, wValueLength, wType

size_t Align4(size_t offset) { return (offset + 3) & ~static_cast<size_t>(3); }

char16_t FoldAscii(char16_t c) { return (c >= u'A' && c <= u'Z') ? c - u'A' + u'a' : c; }

const char16_t kRootKey[] = u"VS_VERSION_INFO";

}  // namespace

VersionBlock::VersionBlock(const uint8_t* data, size_t size) : data_(data), size_(data ? size : 0) {
  hasRoot_ = ReadNode(0, size_, &root_);
  if (!hasRoot_) return;
  const size_t rootKeyUnits = sizeof kRootKey / sizeof kRootKey[0] - 1;
  if (root_.keyUnits != rootKeyUnits) return;
  for (size_t i = 0; i < rootKeyUnits; ++i) {
    if (Word(root_.key + 2 * i) != kRootKey[i]) return;
  }
  valid_ = true;
}

uint16_t VersionBlock::Word(size_t offset) const {
  return static_cast<uint16_t>(data_[offset] | (data_[offset + 1] << 8));
}

uint32_t VersionBlock::Dword(size_t offset) const {
  return static_cast<uint32_t>(Word(offset)) | (static_cast<uint32_t>(Word(offset + 2)) << 16);
}

bool VersionBlock::ReadNode(size_t at, size_t limit, VersionNode* node) const {
  if (limit > size_ || at > limit || limit - at < kHeaderBytes) return false;
  const size_t length = Word(at);
  if (length < kHeaderBytes || length > limit - at) return false;
  VersionNode n;
  n.start = at;
  n.end = at + length;
  n.valueLength = Word(at + 2);
  n.type = Word(at + 4);
  n.key = at + kHeaderBytes;
  // The key ends at its zero, which must lie inside the node.
  size_t unit = n.key;
  while (unit + 2 <= n.end && Word(unit) != 0) unit += 2;
  if (unit + 2 > n.end) return false;
  n.keyUnits = (unit - n.key) / 2;
  // A node may end right after its key (a string without value): the value is then empty.
  n.value = Align4(unit + 2);
  if (n.value > n.end) n.value = n.end;
  const size_t recorded = n.type == 1 ? 2 * static_cast<size_t>(n.valueLength) : n.valueLength;
  n.valueBytes = recorded < n.end - n.value ? recorded : n.end - n.value;
  n.children = Align4(n.value + n.valueBytes);
  if (n.children > n.end) n.children = n.end;
  *node = n;
  return true;
}

bool VersionBlock::FirstChild(const VersionNode& parent, VersionNode* child) const {
  return ReadNode(parent.children, parent.end, child);
}

bool VersionBlock::NextChild(const VersionNode& parent, const VersionNode& child,
                             VersionNode* next) const {
  // Each child is at least a header long, so the walk always moves forward and ends.
  const size_t at = Align4(child.end);
  return at < parent.end && ReadNode(at, parent.end, next);
}

bool VersionBlock::KeyIs(const VersionNode& node, const char16_t* key, size_t units) const {
  if (node.keyUnits != units) return false;
  for (size_t i = 0; i < units; ++i) {
    if (FoldAscii(Word(node.key + 2 * i)) != FoldAscii(key[i])) return false;
  }
  return true;
}

bool VersionBlock::FindChild(const VersionNode& parent, const char16_t* key, size_t units,
                             VersionNode* child) const {
  VersionNode n;
  for (bool more = FirstChild(parent, &n); more; more = NextChild(parent, n, &n)) {
    if (KeyIs(n, key, units)) {
      *child = n;
      return true;
    }
  }
  return false;
}

bool VersionBlock::FindChild(const VersionNode& parent, const char* key, size_t keyLength,
                             VersionNode* child) const {
  std::u16string wide;
  for (size_t i = 0; i < keyLength; ++i) {
    const unsigned char c = static_cast<unsigned char>(key[i]);
    if (c >= 0x80) return false;
    wide.push_back(c);
  }
  return FindChild(parent, wide.data(), wide.size(), child);
}

template <class Char>
bool VersionBlock::FindPath(const Char* path, size_t length, VersionNode* node) const {
  VersionNode at = root_;
  size_t p = 0;
  while (p < length) {
    if (path[p] == '\\') {
      ++p;
      continue;
    }
    size_t stop = p;
    while (stop < length && path[stop] != '\\') ++stop;
    if (!FindChild(at, path + p, stop - p, &at)) return false;
    p = stop;
  }
  *node = at;
  return true;
}

bool VersionBlock::Find(const char* path, VersionNode* node) const {
  if (!valid_ || !path) return false;
  size_t length = 0;
  while (path[length]) ++length;
  return FindPath(path, length, node);
}

bool VersionBlock::Find(const std::u16string& path, VersionNode* node) const {
  return hasRoot_ && FindPath(path.data(), path.size(), node);
}

}  // namespace pe
