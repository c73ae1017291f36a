#include "stub/version_block.h"

namespace {

const size_t kHeaderBytes = 6;  // wLength, wValueLength, wType

size_t Align4(size_t offset) { return (offset + 3) & ~static_cast<size_t>(3); }

char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

VersionBlock::VersionBlock(const uint8_t* data, size_t size) : data_(data), size_(data ? size : 0) {
  if (!ReadNode(0, size_, &root_)) return;
  static const char kRootKey[] = "VS_VERSION_INFO";
  const size_t rootKeyLength = sizeof kRootKey - 1;
  if (root_.keyUnits != rootKeyLength) return;
  for (size_t i = 0; i < rootKeyLength; ++i) {
    if (Word(root_.key + 2 * i) != static_cast<uint8_t>(kRootKey[i])) return;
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

bool VersionBlock::FindChild(const VersionNode& parent, const char* key, size_t keyLength,
                             VersionNode* child) const {
  VersionNode n;
  for (bool more = FirstChild(parent, &n); more; more = NextChild(parent, n, &n)) {
    if (n.keyUnits != keyLength) continue;
    size_t i = 0;
    for (; i < keyLength; ++i) {
      const uint16_t unit = Word(n.key + 2 * i);
      const unsigned char c = static_cast<unsigned char>(key[i]);
      if (c >= 0x80 || unit >= 0x80 || FoldAscii(static_cast<char>(unit)) != FoldAscii(key[i])) {
        break;
      }
    }
    if (i == keyLength) {
      *child = n;
      return true;
    }
  }
  return false;
}

bool VersionBlock::Find(const char* path, VersionNode* node) const {
  if (!valid_ || !path) return false;
  VersionNode at = root_;
  const char* p = path;
  while (*p) {
    if (*p == '\\') {
      ++p;
      continue;
    }
    const char* stop = p;
    while (*stop && *stop != '\\') ++stop;
    if (!FindChild(at, p, static_cast<size_t>(stop - p), &at)) return false;
    p = stop;
  }
  *node = at;
  return true;
}
