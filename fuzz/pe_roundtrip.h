// One resource update of an arbitrary image, laid out in memory, and everything a correct
// result must satisfy: the output parses again, its resources are exactly the ones asked
// for (every other leaf byte for byte), every section but the rewritten resource section
// keeps its bytes and its address, the overlay follows the section data, a set checksum is
// right. An input the editor refuses must be refused cleanly, with nothing laid out.
//
// Shared by the fuzz target fuzz_pe_update and tools/peroundtrip (which writes the result
// out for an independent reader in the integration tests), so both judge alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/pe/byte_reader.h"
#include "platform/pe/checksum.h"
#include "platform/pe/image_layout.h"
#include "platform/pe/pe_image.h"
#include "platform/pe/resource_tree.h"

namespace pe_roundtrip {

struct Outcome {
  bool parsed = false;   // headers and resource tree read
  bool laidOut = false;  // the editor produced an image
  std::vector<uint8_t> output;
  std::string refusal;  // the editor's reason when it refused
  std::string problem;  // empty when every rule holds
  int operation = 0;
};

inline std::vector<uint8_t> Payload(size_t length, uint8_t seed) {
  std::vector<uint8_t> bytes(length);
  for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>((i * 31 + seed) % 251);
  return bytes;
}

inline pe::ResourceLeaf Leaf(std::vector<uint8_t> bytes) {
  pe::ResourceLeaf leaf;
  leaf.data = pe::ByteRange::Own(std::move(bytes));
  return leaf;
}

// The update the input asks for, chosen by its last byte (images end in padding, so the
// choice rarely disturbs the image itself).
inline int Apply(uint8_t control, pe::ResourceTree& tree) {
  const int operation = control % 5;
  const size_t length = (static_cast<size_t>(control) * 37u) % 3000u;
  const pe::ResourceId zipres = pe::ResourceId::AsciiName("ZIPRES");
  switch (operation) {
    case 0:  // the packing run's embedding
      tree.Set(zipres, pe::ResourceId::Number(109), 2052, Leaf(Payload(length, control)));
      break;
    case 1:  // an absent pointer removes the entry
      if (!tree.Remove(zipres, pe::ResourceId::Number(109), 2052)) {
        // Some other leaf; a directory may be empty in a hand-made tree.
        for (const auto& type : tree.types) {
          for (const auto& name : type.second.names) {
            if (!name.second.languages.empty()) {
              const pe::ResourceId t = type.first, n = name.first;
              tree.Remove(t, n, name.second.languages.begin()->first);
              return operation;
            }
          }
        }
      }
      break;
    case 2:  // the stamping: a version block in the first translation's language
      tree.Set(pe::ResourceId::Number(16), pe::ResourceId::Number(1), 0x0804,
               Leaf(Payload(length | 4u, control)));
      break;
    case 3: {  // a named type and name, non-ASCII
      std::u16string type = u"\u4E2D\u6587";
      tree.Set(pe::ResourceId::Name(type), pe::ResourceId::AsciiName("NAMED"), 1033,
               Leaf(Payload(length, control)));
      break;
    }
    default:  // every resource removed
      tree.types.clear();
      break;
  }
  return operation;
}

inline bool SameBytes(const pe::ByteRange& a, const pe::ByteRange& b) {
  return a.size() == b.size() && (a.size() == 0 || memcmp(a.data(), b.data(), a.size()) == 0);
}

inline std::string CompareTrees(const pe::ResourceTree& want, const pe::ResourceTree& got) {
  if (want.LeafCount() != got.LeafCount()) return "resource leaf count differs";
  for (const auto& t : want.types) {
    for (const auto& n : t.second.names) {
      for (const auto& l : n.second.languages) {
        const pe::ResourceLeaf* leaf = got.Find(t.first, n.first, l.first);
        if (leaf == nullptr) {
          return "resource " + t.first.ToString() + "/" + n.first.ToString() + "/" +
                 std::to_string(l.first) + " missing";
        }
        if (!SameBytes(leaf->data, l.second.data)) {
          return "resource " + t.first.ToString() + "/" + n.first.ToString() + "/" +
                 std::to_string(l.first) + " changed";
        }
        if (leaf->codePage != l.second.codePage) return "resource code page changed";
      }
    }
  }
  return std::string();
}

// File offsets of the debug entries' PointerToRawData fields, which the editor moves with
// the overlay they point into.
inline std::vector<uint64_t> DebugPointerFields(const uint8_t* data, size_t size,
                                                const pe::Image& image) {
  std::vector<uint64_t> fields;
  pe::DataDirectory d = image.Directory(pe::kDebugDirectory);
  uint64_t at = 0;
  if (d.rva == 0 || d.size == 0 || !image.RvaToOffset(d.rva, d.size, at)) return fields;
  (void)data;
  (void)size;
  for (uint64_t i = 0; i + 28 <= d.size; i += 28) fields.push_back(at + i + 24);
  return fields;
}

inline bool Patched(const std::vector<uint64_t>& fields, uint64_t offset) {
  for (uint64_t f : fields) {
    if (offset >= f && offset < f + 4) return true;
  }
  return false;
}

inline std::string CheckOutput(const uint8_t* data, size_t size, const pe::Image& image,
                               const pe::ResourceTree& expected, pe::ResourcePlacement placement,
                               const std::vector<uint8_t>& out) {
  pe::Image after;
  std::string error;
  if (!pe::ParseImage(out.data(), out.size(), after, error))
    return "output does not parse: " + error;
  pe::ResourceTree tree;
  if (!pe::ReadResourceTree(after, out.data(), out.size(), nullptr, tree, error)) {
    return "output resources do not read: " + error;
  }
  std::string differs = CompareTrees(expected, tree);
  if (!differs.empty()) return differs;

  const size_t n = image.sections.size();
  const bool added = placement == pe::ResourcePlacement::kNewSection;
  if (after.sections.size() != n + (added ? 1 : 0)) return "wrong number of sections";
  int rewritten = -1;
  if (!added) {
    const pe::Section* s = image.SectionAt(image.Directory(pe::kResourceDirectory).rva);
    for (size_t i = 0; i < n && s != nullptr; ++i) {
      if (&image.sections[i] == s) rewritten = static_cast<int>(i);
    }
    if (rewritten < 0 && !image.sections.empty() &&
        image.Directory(pe::kResourceDirectory).rva != 0) {
      return "resources rewritten in place without a resource section";
    }
  }
  const std::vector<uint64_t> debugFields = DebugPointerFields(data, size, image);
  const bool resourcesWritten = after.Directory(pe::kResourceDirectory).rva != 0;
  for (size_t i = 0; i < n; ++i) {
    const pe::Section& a = image.sections[i];
    const pe::Section& b = after.sections[i];
    if (static_cast<int>(i) == rewritten) continue;
    // Only the section that holds the resources is called ".rsrc" after an edit that wrote
    // resources; an image left without any may keep the name.
    const bool renamedAway = a.name == ".rsrc" && b.name == ".oldres";
    const bool nameKept = b.name == a.name && !(a.name == ".rsrc" && resourcesWritten);
    if (!(renamedAway || nameKept) || a.characteristics != b.characteristics) {
      return "section header changed: " + a.name;
    }
    const bool movedRelocations =
        placement == pe::ResourcePlacement::kMovedRelocations && i + 1 == n;
    if (!movedRelocations &&
        (a.virtualAddress != b.virtualAddress || a.virtualSize != b.virtualSize)) {
      return "section moved: " + a.name;
    }
    if (a.rawSize != b.rawSize) return "section resized: " + a.name;
    // What the loader maps from the file; raw bytes past the mapped size are no part of
    // the section (and may be another section's, in a malformed image).
    for (uint64_t k = 0; k < a.BackedSize(); ++k) {
      if (data[a.rawPointer + k] != out[b.rawPointer + k] &&
          !Patched(debugFields, a.rawPointer + k)) {
        return "section data changed: " + a.name;
      }
    }
  }
  if (added && after.sections.back().name != ".rsrc") return "added section not named .rsrc";
  for (size_t i = 0; i + 1 < after.sections.size(); ++i) {
    const pe::Section& a = after.sections[i];
    const pe::Section& b = after.sections[i + 1];
    if (static_cast<uint64_t>(a.virtualAddress) + a.MappedSize() > b.virtualAddress) {
      return "sections overlap in memory";
    }
  }
  // SizeOfImage covers every section, unless the input's did not either and stayed as it was.
  auto endOf = [](const pe::Image& im) {
    uint64_t end = 0;
    for (const pe::Section& s : im.sections) {
      end = std::max<uint64_t>(end, static_cast<uint64_t>(s.virtualAddress) + s.MappedSize());
    }
    return end;
  };
  if (after.sizeOfImage < endOf(after) &&
      (image.sizeOfImage >= endOf(image) || after.sizeOfImage != image.sizeOfImage)) {
    return "SizeOfImage does not cover the sections";
  }

  // The overlay (less certificates that end the file, which signing leaves and an edit
  // cannot keep valid) follows the section data unchanged.
  uint64_t keptEnd = size;
  const pe::DataDirectory cert = image.Directory(pe::kCertificateDirectory);
  if ((cert.rva != 0 || cert.size != 0) && cert.rva >= image.sectionDataEnd &&
      static_cast<uint64_t>(cert.rva) + cert.size == size) {
    keptEnd = cert.rva;
  }
  const uint64_t overlay = keptEnd - image.sectionDataEnd;
  if (overlay > 0) {
    if (out.size() < overlay ||
        memcmp(data + image.sectionDataEnd, out.data() + out.size() - overlay, overlay) != 0) {
      return "overlay lost or changed";
    }
  }
  // A file the edit left as it was keeps whatever checksum and certificates it had.
  const bool unchanged = out.size() == size && memcmp(out.data(), data, size) == 0;
  if (!unchanged && after.Directory(pe::kCertificateDirectory).size != 0) {
    return "certificate entry left behind";
  }
  if (image.checkSum != 0 && !unchanged &&
      after.checkSum != pe::ComputeImageChecksum(out.data(), out.size(), after.CheckSumOffset())) {
    return "checksum not recomputed";
  }
  return std::string();
}

inline Outcome Run(const uint8_t* data, size_t size) {
  Outcome outcome;
  pe::Image image;
  pe::ResourceTree tree;
  std::string error;
  if (!pe::ParseImage(data, size, image, error) ||
      !pe::ReadResourceTree(image, data, size, nullptr, tree, error)) {
    outcome.refusal = error;
    return outcome;
  }
  outcome.parsed = true;
  pe::ResourceTree expected = tree;
  outcome.operation = Apply(size > 0 ? data[size - 1] : 0, expected);
  pe::LaidOutImage laid;
  if (!pe::LayOutImage({data, size, image, expected}, {}, laid)) {
    outcome.refusal = laid.error;
    if (laid.pieces.size() != 0) outcome.problem = "a refused layout left pieces behind";
    return outcome;
  }
  outcome.laidOut = true;
  outcome.output = laid.pieces.Join();
  outcome.problem = CheckOutput(data, size, image, expected, laid.placement, outcome.output);
  return outcome;
}

}  // namespace pe_roundtrip
