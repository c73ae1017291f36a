// Test-only: builds small PE images in memory with a chosen section layout, so that the
// layouts real linkers rarely produce (no room for a header, a section after .rsrc, PE32+,
// certificates, a set checksum) can be tested without binaries in the repository.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/pe/byte_reader.h"
#include "platform/pe/checksum.h"
#include "platform/pe/resource_section_writer.h"
#include "platform/pe/resource_tree.h"
#include "platform/services/whole_file.h"

namespace pe_test {

struct SectionSpec {
  std::string name;
  std::vector<uint8_t> data;  // raw data; the resource section's is generated
  uint32_t virtualSize = 0;   // 0: the data's size
  uint32_t characteristics = 0x40000040;
};

struct ImageSpec {
  bool pe32Plus = false;
  uint32_t fileAlignment = 0x200;
  uint32_t sectionAlignment = 0x1000;
  uint32_t sizeOfHeaders = 0x400;
  std::vector<SectionSpec> sections;
  int resourceSection = -1;   // gets `resources` written at its address
  int relocSection = -1;      // named by the base relocation directory
  int exportsInSection = -1;  // the export directory points 16 bytes into that section
  pe::ResourceTree resources;
  std::vector<uint8_t> overlay;
  bool symbolsInOverlay = false;  // PointerToSymbolTable at the overlay's start
  bool certificateAtEnd = false;  // the overlay is the certificate table
  bool setChecksum = false;
};

inline std::vector<uint8_t> BuildImage(const ImageSpec& spec) {
  const uint32_t peOffset = 0x80;
  const uint32_t optionalSize = spec.pe32Plus ? 240 : 224;
  const uint32_t optional = peOffset + 24;
  const uint32_t table = optional + optionalSize;
  std::vector<uint8_t> f(spec.sizeOfHeaders, 0);
  f[0] = 'M';
  f[1] = 'Z';
  pe::PutU32(&f[0x3C], peOffset);
  pe::PutU32(&f[peOffset], 0x00004550);
  pe::PutU16(&f[peOffset + 4], spec.pe32Plus ? 0x8664 : 0x14C);
  pe::PutU16(&f[peOffset + 6], static_cast<uint16_t>(spec.sections.size()));
  pe::PutU16(&f[peOffset + 20], static_cast<uint16_t>(optionalSize));
  pe::PutU16(&f[peOffset + 22], 0x0102);
  pe::PutU16(&f[optional], spec.pe32Plus ? 0x20B : 0x10B);
  pe::PutU32(&f[optional + 32], spec.sectionAlignment);
  pe::PutU32(&f[optional + 36], spec.fileAlignment);
  pe::PutU32(&f[optional + 60], spec.sizeOfHeaders);
  pe::PutU16(&f[optional + 68], 3);
  const uint32_t dirs = optional + (spec.pe32Plus ? 112 : 96);
  pe::PutU32(&f[dirs - 4], 16);

  uint64_t va = pe::AlignUp(spec.sizeOfHeaders, spec.sectionAlignment);
  uint64_t raw = spec.sizeOfHeaders;
  uint32_t initialized = 0;
  for (size_t i = 0; i < spec.sections.size(); ++i) {
    SectionSpec s = spec.sections[i];
    if (static_cast<int>(i) == spec.resourceSection) {
      pe::ResourceSection rs;
      std::string error;
      pe::WriteResourceSection(spec.resources, static_cast<uint32_t>(va), rs, error);
      s.data = rs.tables;
      s.data.resize(rs.size, 0);
      for (const auto& leaf : rs.leaves) {
        std::copy(leaf.data.data(), leaf.data.data() + leaf.data.size(),
                  s.data.begin() + leaf.offset);
      }
      pe::PutU32(&f[dirs + 16], static_cast<uint32_t>(va));
      pe::PutU32(&f[dirs + 20], rs.size);
    }
    if (static_cast<int>(i) == spec.relocSection) {
      pe::PutU32(&f[dirs + 40], static_cast<uint32_t>(va));
      pe::PutU32(&f[dirs + 44], static_cast<uint32_t>(s.data.size()));
    }
    if (static_cast<int>(i) == spec.exportsInSection) {
      pe::PutU32(&f[dirs], static_cast<uint32_t>(va + 16));
      pe::PutU32(&f[dirs + 4], 8);
    }
    uint32_t vsize = s.virtualSize ? s.virtualSize : static_cast<uint32_t>(s.data.size());
    uint32_t rawSize = static_cast<uint32_t>(pe::AlignUp(s.data.size(), spec.fileAlignment));
    uint8_t* h = &f[table + 40 * i];
    for (size_t c = 0; c < s.name.size() && c < 8; ++c) h[c] = static_cast<uint8_t>(s.name[c]);
    pe::PutU32(h + 8, vsize);
    pe::PutU32(h + 12, static_cast<uint32_t>(va));
    pe::PutU32(h + 16, rawSize);
    pe::PutU32(h + 20, rawSize ? static_cast<uint32_t>(raw) : 0);
    pe::PutU32(h + 36, s.characteristics);
    if (s.characteristics & 0x40) initialized += rawSize;
    s.data.resize(rawSize, 0);
    f.insert(f.end(), s.data.begin(), s.data.end());
    raw += rawSize;
    va = pe::AlignUp(va + vsize, spec.sectionAlignment);
  }
  pe::PutU32(&f[optional + 8], initialized);
  pe::PutU32(&f[optional + 56], static_cast<uint32_t>(va));
  if (spec.symbolsInOverlay) pe::PutU32(&f[peOffset + 12], static_cast<uint32_t>(f.size()));
  if (spec.certificateAtEnd) {
    pe::PutU32(&f[dirs + 32], static_cast<uint32_t>(f.size()));
    pe::PutU32(&f[dirs + 36], static_cast<uint32_t>(spec.overlay.size()));
  }
  f.insert(f.end(), spec.overlay.begin(), spec.overlay.end());
  if (spec.setChecksum)
    pe::PutU32(&f[optional + 64], pe::ComputeImageChecksum(f.data(), f.size(), optional + 64));
  return f;
}

inline std::vector<uint8_t> Bytes(const std::string& text) {
  return std::vector<uint8_t>(text.begin(), text.end());
}

inline pe::ResourceLeaf Leaf(const std::string& text) {
  pe::ResourceLeaf leaf;
  leaf.data = pe::ByteRange::Own(Bytes(text));
  return leaf;
}

// A small tree with a named type, an integer type, a named name and several languages.
inline pe::ResourceTree SampleTree() {
  pe::ResourceTree tree;
  tree.Set(pe::ResourceId::Number(16), pe::ResourceId::Number(1), 2052, Leaf("version block"));
  tree.Set(pe::ResourceId::Number(10), pe::ResourceId::AsciiName("NOTES"), 2052, Leaf("notes"));
  tree.Set(pe::ResourceId::AsciiName("ZIPRES"), pe::ResourceId::Number(109), 1033, Leaf("english"));
  tree.Set(pe::ResourceId::AsciiName("ZIPRES"), pe::ResourceId::Number(109), 2052, Leaf("old"));
  return tree;
}

// A typical small executable: code, data, resources, relocations.
inline ImageSpec SampleSpec() {
  ImageSpec spec;
  spec.sections.push_back({".text", std::vector<uint8_t>(0x300, 0xCC), 0, 0x60000020});
  spec.sections.push_back({".data", Bytes("some data"), 0, 0xC0000040});
  spec.sections.push_back({".rsrc", {}, 0, 0x40000040});
  spec.sections.push_back({".reloc", std::vector<uint8_t>(0x40, 0x11), 0, 0x42000040});
  spec.resourceSection = 2;
  spec.relocSection = 3;
  spec.resources = SampleTree();
  return spec;
}

// A stub built by tests/fixtures; empty when it cannot be read.
inline std::vector<uint8_t> Fixture(const std::string& name) {
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile((std::string(DOVRANE_FIXTURES) + "\\" + name).c_str(), bytes)) bytes.clear();
  return bytes;
}

}  // namespace pe_test
