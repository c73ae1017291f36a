// Reads a VS_VERSIONINFO block as it lies in a version resource, without trusting any of
// its numbers. The block is a tree of nodes; each node is
//   WORD wLength (the node with its children), WORD wValueLength (bytes for a binary value,
//   UTF-16 units for a text value), WORD wType (1 text, 0 binary), the UTF-16 key with its
//   zero, padding to 32 bits, the value, padding to 32 bits, the children.
// Alignment counts from the start of the block, which the resource format keeps 32-bit
// aligned. Every offset below is checked against the node that holds it. The version
// stamping edits blocks through this view, and the POSIX layer's VerQueryValueA answers
// from it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace pe {

// One node, as offsets into the block. start <= key <= value <= children <= end.
struct VersionNode {
  size_t start = 0;          // the node's first byte
  size_t end = 0;            // start + wLength; never past the parent's end
  uint16_t valueLength = 0;  // as recorded
  uint16_t type = 0;         // as recorded
  size_t key = 0;            // first unit of the key
  size_t keyUnits = 0;       // key length in units, zero excluded
  size_t value = 0;          // first byte of the value
  size_t valueBytes = 0;     // the recorded value's bytes, cut at the node's end
  size_t children = 0;       // where the first child may begin
};

// A read-only view of the block bytes.
class VersionBlock {
 public:
  // size: the bytes that are really there (a buffer may hold more than the block).
  VersionBlock(const uint8_t* data, size_t size);

  // The root node fits the bytes, whatever its key.
  bool hasRoot() const { return hasRoot_; }
  // The root node parsed and its key is "VS_VERSION_INFO" as the format spells it (the
  // 32-bit format).
  bool valid() const { return valid_; }
  // The root's recorded length: the block's own size. 0 when not valid.
  size_t length() const { return valid_ ? root_.end : 0; }
  const VersionNode& root() const { return root_; }
  const uint8_t* data() const { return data_; }

  // The children of a node, in block order: First then Next until false. A child that
  // does not fit its parent ends the walk.
  bool FirstChild(const VersionNode& parent, VersionNode* child) const;
  bool NextChild(const VersionNode& parent, const VersionNode& child, VersionNode* next) const;

  // Keys compare as the version query compares them: unit by unit, ASCII letters in
  // either case.
  bool KeyIs(const VersionNode& node, const char16_t* key, size_t units) const;

  // The node at a "\"-separated path ("\" alone is the root), empty components skipped,
  // in a valid block. Keys of version blocks are ASCII; a path byte outside ASCII matches
  // nothing.
  bool Find(const char* path, VersionNode* node) const;
  // The same for a UTF-16 path, in any block that has a root: the caller decides which
  // root key it takes.
  bool Find(const std::u16string& path, VersionNode* node) const;
  // The first child whose key equals `key` (length `keyLength`), compared as above.
  bool FindChild(const VersionNode& parent, const char* key, size_t keyLength,
                 VersionNode* child) const;
  bool FindChild(const VersionNode& parent, const char16_t* key, size_t units,
                 VersionNode* child) const;

  // The bytes that a leaf (a string of a string table) really holds for its value: up to
  // the node's end, whatever wValueLength records.
  static size_t LeafSpace(const VersionNode& node) { return node.end - node.value; }

  uint16_t Word(size_t offset) const;  // offset + 2 <= size, checked by the caller
  uint32_t Dword(size_t offset) const;

 private:
  bool ReadNode(size_t at, size_t limit, VersionNode* node) const;
  template <class Char>
  bool FindPath(const Char* path, size_t length, VersionNode* node) const;

  const uint8_t* data_;
  size_t size_;
  bool hasRoot_ = false;
  bool valid_ = false;
  VersionNode root_;
};

}  // namespace pe
