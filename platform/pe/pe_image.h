// The headers and section table of a PE32 or PE32+ image held in memory, read with every
// offset checked. Parsing never changes the bytes; the offsets recorded here are where the
// editor patches fields when it lays the image out again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pe {

// Data directory slots the editor cares about.
enum DirectoryIndex : uint32_t {
  kExportDirectory = 0,
  kImportDirectory = 1,
  kResourceDirectory = 2,
  kExceptionDirectory = 3,
  kCertificateDirectory = 4,  // holds a file offset, not an RVA
  kBaseRelocationDirectory = 5,
  kDebugDirectory = 6,
};

struct DataDirectory {
  uint32_t rva = 0;  // a file offset for the certificate table
  uint32_t size = 0;
};

struct Section {
  std::string name;  // the 8 bytes of the header up to the first NUL
  uint32_t virtualSize = 0;
  uint32_t virtualAddress = 0;
  uint32_t rawSize = 0;     // SizeOfRawData
  uint32_t rawPointer = 0;  // PointerToRawData
  uint32_t characteristics = 0;
  size_t headerOffset = 0;  // file offset of this section's 40-byte header

  // What the loader maps: VirtualSize, or SizeOfRawData when VirtualSize is 0.
  uint32_t MappedSize() const { return virtualSize != 0 ? virtualSize : rawSize; }
  // Bytes of the file backing the section: raw data, but never more than is mapped.
  uint32_t BackedSize() const { return rawSize < MappedSize() ? rawSize : MappedSize(); }
};

constexpr uint32_t kSectionHeaderSize = 40;
constexpr uint32_t kInitializedData = 0x00000040;  // IMAGE_SCN_CNT_INITIALIZED_DATA

struct Image {
  bool pe32Plus = false;
  size_t peOffset = 0;          // "PE\0\0"
  size_t fileHeaderOffset = 0;  // COFF file header (20 bytes)
  size_t optionalHeaderOffset = 0;
  size_t sectionTableOffset = 0;
  size_t dataDirectoryOffset = 0;  // first 8-byte slot
  uint16_t sizeOfOptionalHeader = 0;
  uint32_t pointerToSymbolTable = 0;  // COFF symbols: a file offset, usually past the sections
  uint32_t numberOfSymbols = 0;
  uint32_t sizeOfInitializedData = 0;
  uint32_t sectionAlignment = 0;
  uint32_t fileAlignment = 0;
  uint32_t sizeOfImage = 0;
  uint32_t sizeOfHeaders = 0;
  uint32_t checkSum = 0;
  std::vector<DataDirectory> directories;  // NumberOfRvaAndSizes slots
  std::vector<Section> sections;           // in header order
  uint64_t sectionDataEnd = 0;  // end of the furthest section raw data (or of the headers)
  uint64_t fileSize = 0;        // bytes past sectionDataEnd are the overlay

  // Field offsets inside the file, for patching.
  size_t NumberOfSectionsOffset() const { return fileHeaderOffset + 2; }
  size_t PointerToSymbolTableOffset() const { return fileHeaderOffset + 8; }
  size_t SizeOfInitializedDataOffset() const { return optionalHeaderOffset + 8; }
  size_t SizeOfImageOffset() const { return optionalHeaderOffset + 56; }
  size_t CheckSumOffset() const { return optionalHeaderOffset + 64; }
  size_t DirectoryOffset(uint32_t index) const { return dataDirectoryOffset + 8 * index; }

  DataDirectory Directory(uint32_t index) const {
    return index < directories.size() ? directories[index] : DataDirectory{};
  }
  // The section whose mapped range holds `rva`; null when none does.
  const Section* SectionAt(uint32_t rva) const;
  // File offset of [rva, rva + length) when the whole range lies in one section's file data.
  bool RvaToOffset(uint32_t rva, uint32_t length, uint64_t& offset) const;
};

// Reads the headers of `data`; false with a message naming what is wrong when the bytes are
// not an image the editor understands (the bytes are never changed).
bool ParseImage(const uint8_t* data, size_t size, Image& image, std::string& error);

}  // namespace pe
