/*
 * Decodes PE headers from a byte buffer into an Image and translates RVAs to file offsets with the
 * result. ParseImage goes from the DOS header to the PE signature, COFF header, optional header,
 * data directories and section table, each step taking its offset from the one before, and stops
 * at the first failure with a message. The section rules it enforces, ascending and disjoint
 * address ranges with raw data inside the file, are what SectionAt and RvaToOffset build on.
 */
#include "platform/pe/pe_image.h"

#include "platform/pe/byte_reader.h"

namespace pe {

namespace {

constexpr uint16_t kPe32Magic = 0x10B;
constexpr uint16_t kPe32PlusMagic = 0x20B;
// Images with more sections than this are not something a linker makes.
constexpr uint16_t kMaxSections = 96;

// A power of two shares no bit with the number below it: 0x200 & 0x1FF is 0, while 0x300 & 0x2FF
// is 0x200.
bool IsPowerOfTwo(uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

bool Fail(std::string& error, const char* message) {
  error = message;
  return false;
}

}  // namespace

const Section* Image::SectionAt(uint32_t rva) const {
  for (const Section& s : sections) {
    // The end is summed in 64 bits so that it cannot wrap. In a parsed image mapped ranges do not
    // overlap, so the first match is the only one.
    if (rva >= s.virtualAddress &&
        static_cast<uint64_t>(rva) < static_cast<uint64_t>(s.virtualAddress) + s.MappedSize()) {
      return &s;
    }
  }
  return nullptr;
}

bool Image::RvaToOffset(uint32_t rva, uint32_t length, uint64_t& offset) const {
  const Section* s = SectionAt(rva);
  if (s == nullptr) return false;
  uint64_t inside = rva - s->virtualAddress;
  // Mapped bytes beyond the raw data have no place in the file. With VirtualSize 0x1234 and 0x200
  // raw bytes, 8 bytes at 0x1FC into the section would end at 0x204, so the range is refused.
  if (inside + length > s->BackedSize()) return false;
  offset = s->rawPointer + inside;
  return offset + length <= fileSize;
}

bool ParseImage(const uint8_t* data, size_t size, Image& image, std::string& error) {
  ByteReader in(data, size);
  // Clears what an earlier parse left, above all the sections, which are appended below. After a
  // failure the image holds only the fields read so far.
  image = Image();
  image.fileSize = size;

  uint16_t mz = 0;
  uint32_t peOffset = 0;
  if (!in.U16(0, mz) || mz != 0x5A4D) return Fail(error, "not an executable (no MZ header)");
  if (!in.U32(0x3C, peOffset)) return Fail(error, "truncated DOS header");
  uint32_t signature = 0;
  if (!in.U32(peOffset, signature) || signature != 0x00004550) {
    return Fail(error, "not a PE image (no PE signature)");
  }
  image.peOffset = peOffset;
  image.fileHeaderOffset = image.peOffset + 4;
  const uint64_t fh = image.fileHeaderOffset;
  uint16_t sectionCount = 0;
  if (!in.Fits(fh, 20) || !in.U16(fh + 2, sectionCount) ||
      !in.U32(fh + 8, image.pointerToSymbolTable) || !in.U32(fh + 12, image.numberOfSymbols) ||
      !in.U16(fh + 16, image.sizeOfOptionalHeader)) {
    return Fail(error, "truncated COFF header");
  }
  if (sectionCount > kMaxSections) return Fail(error, "implausible number of sections");

  image.optionalHeaderOffset = fh + 20;
  const uint64_t oh = image.optionalHeaderOffset;
  if (!in.Fits(oh, image.sizeOfOptionalHeader)) return Fail(error, "truncated optional header");
  uint16_t magic = 0;
  if (!in.U16(oh, magic)) return Fail(error, "truncated optional header");
  if (magic != kPe32Magic && magic != kPe32PlusMagic) {
    return Fail(error, "unknown optional header magic");
  }
  image.pe32Plus = magic == kPe32PlusMagic;
  // PE32+ widens four stack and heap sizes from 4 to 8 bytes, which moves the directory count by
  // 16. The fields read below sit at the same offsets in both formats, because the wider ImageBase
  // takes the place of BaseOfData.
  const uint64_t countOffset = image.pe32Plus ? 108 : 92;
  uint32_t directoryCount = 0;
  if (image.sizeOfOptionalHeader < countOffset + 4 ||
      !in.U32(oh + 8, image.sizeOfInitializedData) || !in.U32(oh + 32, image.sectionAlignment) ||
      !in.U32(oh + 36, image.fileAlignment) || !in.U32(oh + 56, image.sizeOfImage) ||
      !in.U32(oh + 60, image.sizeOfHeaders) || !in.U32(oh + 64, image.checkSum) ||
      !in.U32(oh + countOffset, directoryCount)) {
    return Fail(error, "optional header too short");
  }
  if (!IsPowerOfTwo(image.sectionAlignment) || !IsPowerOfTwo(image.fileAlignment) ||
      image.fileAlignment > image.sectionAlignment) {
    return Fail(error, "section or file alignment is not a power of two");
  }
  // The format allows file alignments up to 64 KiB; a larger one would pad a few bytes of
  // input out to gigabytes of output (found by fuzzing).
  if (image.fileAlignment > 0x10000) return Fail(error, "file alignment above 64 KiB");
  image.dataDirectoryOffset = oh + countOffset + 4;
  // Only the slots that fit in the optional header count, whatever the count field says.
  uint64_t room = (oh + image.sizeOfOptionalHeader - image.dataDirectoryOffset) / 8;
  // A larger count is refused, not cut down to fit. A PE32 optional header of 224 bytes has room
  // for (224 - 96) / 8 = 16 slots; the size check above keeps that subtraction from wrapping.
  if (directoryCount > room) return Fail(error, "data directories overrun the optional header");
  image.directories.resize(directoryCount);
  for (uint32_t i = 0; i < directoryCount; ++i) {
    in.U32(image.DirectoryOffset(i), image.directories[i].rva);
    in.U32(image.DirectoryOffset(i) + 4, image.directories[i].size);
  }

  image.sectionTableOffset = oh + image.sizeOfOptionalHeader;
  if (!in.Fits(image.sectionTableOffset,
               static_cast<uint64_t>(sectionCount) * kSectionHeaderSize)) {
    return Fail(error, "truncated section table");
  }
  // Starts from SizeOfHeaders, capped at the file size, and only grows: first to the end of the
  // section table, then to the furthest raw data, in whatever order the sections store it.
  uint64_t dataEnd = image.sizeOfHeaders < size ? image.sizeOfHeaders : size;
  uint64_t tableEnd =
      image.sectionTableOffset + static_cast<uint64_t>(sectionCount) * kSectionHeaderSize;
  if (tableEnd > dataEnd) dataEnd = tableEnd;
  for (uint16_t i = 0; i < sectionCount; ++i) {
    Section s;
    s.headerOffset = image.sectionTableOffset + static_cast<size_t>(i) * kSectionHeaderSize;
    const uint8_t* name = data + s.headerOffset;
    for (int c = 0; c < 8 && name[c] != 0; ++c) s.name.push_back(static_cast<char>(name[c]));
    in.U32(s.headerOffset + 8, s.virtualSize);
    in.U32(s.headerOffset + 12, s.virtualAddress);
    in.U32(s.headerOffset + 16, s.rawSize);
    in.U32(s.headerOffset + 20, s.rawPointer);
    in.U32(s.headerOffset + 36, s.characteristics);
    // A section without raw data, such as uninitialized data, may carry any file pointer, so its
    // pointer is neither checked nor counted.
    if (s.rawSize != 0) {
      if (!in.Fits(s.rawPointer, s.rawSize))
        return Fail(error, "section data past the end of the file");
      if (s.rawPointer < tableEnd) return Fail(error, "section data overlaps the headers");
      uint64_t end = static_cast<uint64_t>(s.rawPointer) + s.rawSize;
      if (end > dataEnd) dataEnd = end;
    }
    if (static_cast<uint64_t>(s.virtualAddress) + s.MappedSize() > 0xFFFFFFFFull) {
      return Fail(error, "section past the 4 GiB address space");
    }
    if (!image.sections.empty()) {
      const Section& prev = image.sections.back();
      // Gaps between sections pass; only a start below the previous section's mapped end is
      // refused.
      if (s.virtualAddress < static_cast<uint64_t>(prev.virtualAddress) + prev.MappedSize()) {
        return Fail(error, "sections out of address order or overlapping");
      }
    }
    image.sections.push_back(std::move(s));
  }
  image.sectionDataEnd = dataEnd;
  return true;
}

}  // namespace pe
