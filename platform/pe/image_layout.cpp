#include "platform/pe/image_layout.h"

#include <algorithm>
#include <map>

#include "platform/pe/byte_reader.h"
#include "platform/pe/pieces_checksum.h"
#include "platform/pe/resource_section_writer.h"

namespace pe {

namespace {

// A new resource section with no old one to copy from: initialized data, readable.
constexpr uint32_t kNewSectionCharacteristics = 0x40000040;
constexpr uint32_t kDebugEntrySize = 28;
constexpr char kResourceSectionName[] = ".rsrc";
// What a section that held the resources before is called once they have left it.
constexpr char kRetiredSectionName[] = ".oldres";

struct DebugEntry {
  uint64_t pointerFieldOffset;  // file offset of the entry's PointerToRawData
  uint32_t addressOfRawData;
  uint32_t pointerToRawData;
};

bool InRange(uint64_t value, uint64_t begin, uint64_t length) {
  return value >= begin && value - begin < length;
}

// Where the resources go, as chosen for one image (see image_layout.h); each has an emitter.
enum class Where { kEndsTheImage, kBeforeRelocations, kInItsRoom, kNewSection };

struct Choice {
  Where where = Where::kNewSection;
  int resources = -1;    // the section that holds the resource directory now, or -1
  int relocations = -1;  // with kBeforeRelocations: the base relocation section behind it
};

ResourcePlacement PlacementOf(Where where) {
  switch (where) {
    case Where::kBeforeRelocations:
      return ResourcePlacement::kMovedRelocations;
    case Where::kNewSection:
      return ResourcePlacement::kNewSection;
    default:
      return ResourcePlacement::kInPlace;
  }
}

class Layout {
 public:
  Layout(const LayoutPlan& plan, const LayoutOptions& options, LaidOutImage& out)
      : data_(plan.data),
        size_(plan.size),
        image_(plan.image),
        tree_(plan.tree),
        out_(out.pieces),
        error_(out.error),
        options_(options) {}

  bool Run(ResourcePlacement& placement) {
    if (image_.directories.size() <= kResourceDirectory) {
      return Fail("the image has no resource data directory slot");
    }
    if (image_.Directory(kResourceDirectory).rva == 0 && tree_.empty()) {
      out_.Append(data_, size_);  // nothing to write: the file stays as it is
      placement = ResourcePlacement::kInPlace;
      return true;
    }
    ReadDebugEntries();
    if (!PlanResourceSection(tree_, section_, error_)) return false;
    Patch32(image_.DirectoryOffset(kResourceDirectory) + 4, section_.size);
    const Choice choice = Choose();
    if (!Emit(choice)) return false;
    placement = PlacementOf(choice.where);
    if (out_.size() > 0xFFFFFFFFull) return Fail("the image would grow past 4 GiB");
    if (imageTooLarge_) return Fail("image too large");
    return FinishChecksum();
  }

 private:
  // The first placement that the image allows, in this order: rewritten at its new size where
  // nothing but the base relocations follows it (tried before the fit in place, so that a
  // section once grown for a large archive shrinks back for a small one), in the room it has,
  // or in a new section.
  Choice Choose() const {
    const std::vector<Section>& sections = image_.sections;
    const DataDirectory res = image_.Directory(kResourceDirectory);
    const int n = static_cast<int>(sections.size());
    Choice c;
    for (int i = 0; i < n && res.rva != 0; ++i) {
      if (&sections[i] == image_.SectionAt(res.rva)) c.resources = i;
    }
    const int r = c.resources;
    const bool own = r >= 0 && Dedicated(r, kResourceDirectory);
    if (!own) return c;
    const Section& s = sections[r];
    const uint64_t oldEnd = image_.sectionDataEnd;
    if (r == n - 1 && OthersEndBy(s.rawPointer, r, r) && RawEnd(s) == oldEnd) {
      c.where = Where::kEndsTheImage;
      return c;
    }
    if (r == n - 2 && image_.Directory(kBaseRelocationDirectory).rva != 0 &&
        Dedicated(n - 1, kBaseRelocationDirectory)) {
      const Section& rel = sections[n - 1];
      if (OthersEndBy(s.rawPointer, r, n - 1) && RawEnd(s) <= rel.rawPointer && rel.rawSize > 0 &&
          RawEnd(rel) == oldEnd) {
        c.where = Where::kBeforeRelocations;
        c.relocations = n - 1;
        return c;
      }
    }
    const uint64_t newSize = section_.size;
    if (newSize <= s.rawSize && !SharesFileData(r) &&
        (r == n - 1 ||
         static_cast<uint64_t>(s.virtualAddress) + std::max<uint64_t>(newSize, s.virtualSize) <=
             sections[r + 1].virtualAddress)) {
      c.where = Where::kInItsRoom;
    }
    return c;
  }

  bool Emit(const Choice& c) {
    switch (c.where) {
      case Where::kEndsTheImage:
        return EmitEndingTheImage(image_.sections[c.resources], c.resources);
      case Where::kBeforeRelocations:
        return EmitBeforeRelocations(image_.sections[c.resources], c.resources,
                                     image_.sections[c.relocations]);
      case Where::kInItsRoom:
        return EmitInItsRoom(image_.sections[c.resources], c.resources);
      case Where::kNewSection:
        break;
    }
    const std::vector<Section>& sections = image_.sections;
    const int r = c.resources;
    const bool retired =
        r >= 0 && (Dedicated(r, kResourceDirectory) || sections[r].name == kResourceSectionName);
    return EmitNewSection(retired ? r : -1);
  }

  // The resource section ends the image: rewritten at the size of the new content, grown or
  // shrunk (a section added for an earlier, larger archive is reused this way).
  bool EmitEndingTheImage(const Section& s, int index) {
    const uint64_t newSize = section_.size;
    const uint64_t raw = AlignUp(newSize, image_.fileAlignment);
    const int64_t newEnd = static_cast<int64_t>(s.rawPointer + raw);
    if (!FinishSizes(newEnd - static_cast<int64_t>(image_.sectionDataEnd),
                     static_cast<int64_t>(raw) - static_cast<int64_t>(s.rawSize), s)) {
      return false;
    }
    if (!PatchSection(s, s.virtualAddress, newSize, raw, s.rawPointer)) return false;
    RetireStaleResourceNames(index);
    SetSizeOfImage(static_cast<uint64_t>(s.virtualAddress) + newSize);
    return EmitRange(0, s.rawPointer) && EmitResources(s.virtualAddress, raw) && EmitOverlay();
  }

  // Only the base relocations follow: the resources are rewritten at their new size and the
  // relocations move to just behind them, their data directory following.
  bool EmitBeforeRelocations(const Section& s, int index, const Section& rel) {
    const uint64_t newSize = section_.size;
    const uint64_t raw = AlignUp(newSize, image_.fileAlignment);
    const uint64_t relocVa = AlignUp(s.virtualAddress + newSize, image_.sectionAlignment);
    const uint64_t relocRaw = s.rawPointer + raw;
    const uint64_t newEnd = relocRaw + rel.rawSize;
    if (relocVa + rel.MappedSize() > 0xFFFFFFFFull) return Fail("image too large");
    if (!FinishSizes(static_cast<int64_t>(newEnd) - static_cast<int64_t>(image_.sectionDataEnd),
                     static_cast<int64_t>(raw) - static_cast<int64_t>(s.rawSize), s)) {
      return false;
    }
    if (!PatchSection(s, s.virtualAddress, newSize, raw, s.rawPointer) ||
        !PatchSection(rel, relocVa, rel.virtualSize, rel.rawSize, relocRaw)) {
      return false;
    }
    RetireStaleResourceNames(index);
    const DataDirectory relDir = image_.Directory(kBaseRelocationDirectory);
    Patch32(image_.DirectoryOffset(kBaseRelocationDirectory),
            static_cast<uint32_t>(relocVa + (relDir.rva - rel.virtualAddress)));
    SetSizeOfImage(relocVa + rel.MappedSize());
    return EmitRange(0, s.rawPointer) && EmitResources(s.virtualAddress, raw) &&
           EmitRange(rel.rawPointer, RawEnd(rel)) && EmitOverlay();
  }

  // The new content fits the room the section has: rewritten there, padded to its old size.
  bool EmitInItsRoom(const Section& s, int index) {
    const uint64_t mapped = std::max<uint64_t>(section_.size, s.virtualSize);
    delta_ = 0;
    if (!PatchSection(s, s.virtualAddress, mapped, s.rawSize, s.rawPointer)) return false;
    RetireStaleResourceNames(index);
    if (index == static_cast<int>(image_.sections.size()) - 1) {
      SetSizeOfImage(static_cast<uint64_t>(s.virtualAddress) + mapped);
    }
    if (!PatchCommon()) return false;
    return EmitRange(0, s.rawPointer) && EmitResources(s.virtualAddress, s.rawSize) &&
           EmitRange(RawEnd(s), KeptEnd());
  }

  bool Fail(const char* message) {
    error_ = message;
    return false;
  }

  static uint64_t RawEnd(const Section& s) {
    return static_cast<uint64_t>(s.rawPointer) + s.rawSize;
  }

  void ReadDebugEntries() {
    // An unreadable debug directory means nothing to the loader; it only matters here when
    // it names file offsets that move, and then it can be read.
    DataDirectory d = image_.Directory(kDebugDirectory);
    uint64_t at = 0;
    if (d.rva == 0 || d.size == 0 || !image_.RvaToOffset(d.rva, d.size, at)) return;
    ByteReader in(data_, size_);
    for (uint64_t i = 0; i + kDebugEntrySize <= d.size; i += kDebugEntrySize) {
      DebugEntry e{at + i + 24, 0, 0};
      in.U32(at + i + 20, e.addressOfRawData);
      in.U32(at + i + 24, e.pointerToRawData);
      debug_.push_back(e);
    }
  }

  // The section holds the data of directory `own` from its start, and nothing else in the
  // image refers into it, so it can be rewritten or moved.
  bool Dedicated(int index, uint32_t own) const {
    const Section& s = image_.sections[index];
    if (image_.Directory(own).rva != s.virtualAddress) return false;
    for (uint32_t i = 0; i < image_.directories.size(); ++i) {
      if (i == own || i == kCertificateDirectory || image_.directories[i].rva == 0) continue;
      if (image_.SectionAt(image_.directories[i].rva) == &s) return false;
    }
    for (const DebugEntry& e : debug_) {
      if (e.addressOfRawData != 0 && image_.SectionAt(e.addressOfRawData) == &s) return false;
      if (InRange(e.pointerToRawData, s.rawPointer, s.rawSize)) return false;
    }
    return !(image_.pointerToSymbolTable != 0 &&
             InRange(image_.pointerToSymbolTable, s.rawPointer, s.rawSize));
  }

  // Every section but a and b has its file data before `offset`.
  bool OthersEndBy(uint64_t offset, int a, int b) const {
    for (int i = 0; i < static_cast<int>(image_.sections.size()); ++i) {
      const Section& s = image_.sections[i];
      if (i != a && i != b && s.rawSize != 0 && RawEnd(s) > offset) return false;
    }
    return true;
  }

  // Another section's file data lies (partly) inside this one's: rewriting it in place would
  // change that section too (found by fuzzing; linkers never do this, hand-made files may).
  bool SharesFileData(int index) const {
    const Section& s = image_.sections[index];
    for (int i = 0; i < static_cast<int>(image_.sections.size()); ++i) {
      const Section& o = image_.sections[i];
      if (i != index && o.rawSize != 0 && o.rawPointer < RawEnd(s) && RawEnd(o) > s.rawPointer) {
        return true;
      }
    }
    return false;
  }

  void Patch32(uint64_t offset, uint32_t value) {
    std::vector<uint8_t> bytes(4);
    PutU32(bytes.data(), value);
    patches_[offset] = std::move(bytes);
  }

  bool PatchSection(const Section& s, uint64_t va, uint64_t virtualSize, uint64_t rawSize,
                    uint64_t rawPointer) {
    if (va > 0xFFFFFFFFull || virtualSize > 0xFFFFFFFFull || rawSize > 0xFFFFFFFFull ||
        rawPointer > 0xFFFFFFFFull) {
      return Fail("image too large");
    }
    Patch32(s.headerOffset + 8, static_cast<uint32_t>(virtualSize));
    Patch32(s.headerOffset + 12, static_cast<uint32_t>(va));
    Patch32(s.headerOffset + 16, static_cast<uint32_t>(rawSize));
    Patch32(s.headerOffset + 20, static_cast<uint32_t>(rawPointer));
    return true;
  }

  // Aligned up, the end may pass 4 GiB where the end itself does not (found by fuzzing):
  // such an image cannot be described, and the layout fails.
  void SetSizeOfImage(uint64_t end) {
    const uint64_t aligned = AlignUp(end, image_.sectionAlignment);
    if (aligned > 0xFFFFFFFFull) imageTooLarge_ = true;
    Patch32(image_.SizeOfImageOffset(), static_cast<uint32_t>(aligned));
  }

  // Bookkeeping shared by the layouts that change the end of the section data: `delta` is how
  // far the overlay moves, `rawGrowth` how much initialized data the resource section gained.
  bool FinishSizes(int64_t delta, int64_t rawGrowth, const Section& resourceSection) {
    delta_ = delta;
    if (resourceSection.characteristics & kInitializedData) AddInitializedData(rawGrowth);
    return PatchCommon();
  }

  void AddInitializedData(int64_t growth) {
    int64_t v = static_cast<int64_t>(image_.sizeOfInitializedData) + growth;
    if (v < 0) v = 0;
    if (v > 0xFFFFFFFFll) v = 0xFFFFFFFFll;
    Patch32(image_.SizeOfInitializedDataOffset(), static_cast<uint32_t>(v));
  }

  // What points past the section data moves with it; the certificates cannot stay valid.
  bool PatchCommon() {
    const uint64_t oldEnd = image_.sectionDataEnd;
    if (delta_ != 0) {
      uint32_t sym = image_.pointerToSymbolTable;
      if (sym != 0 && sym >= oldEnd && sym <= size_) {
        Patch32(image_.PointerToSymbolTableOffset(), static_cast<uint32_t>(sym + delta_));
      }
      for (const DebugEntry& e : debug_) {
        if (e.pointerToRawData >= oldEnd && e.pointerToRawData <= size_) {
          Patch32(e.pointerFieldOffset, static_cast<uint32_t>(e.pointerToRawData + delta_));
        }
      }
    }
    DataDirectory cert = image_.Directory(kCertificateDirectory);
    keptEnd_ = size_;
    if (cert.rva != 0 || cert.size != 0) {
      Patch32(image_.DirectoryOffset(kCertificateDirectory), 0);
      Patch32(image_.DirectoryOffset(kCertificateDirectory) + 4, 0);
      if (cert.rva >= oldEnd && static_cast<uint64_t>(cert.rva) + cert.size == size_) {
        keptEnd_ = cert.rva;
      }
    }
    if (image_.checkSum != 0) Patch32(image_.CheckSumOffset(), 0);
    return true;
  }

  uint64_t KeptEnd() const { return keptEnd_; }

  // The original bytes [from, to) with the patches that fall inside.
  bool EmitRange(uint64_t from, uint64_t to) {
    auto p = patches_.lower_bound(from);
    while (from < to) {
      if (p == patches_.end() || p->first >= to) {
        out_.Append(data_ + from, to - from);
        break;
      }
      if (p->first + p->second.size() > to) return Fail("internal: a patch straddles a range");
      out_.Append(data_ + from, p->first - from);
      uint8_t* placed = out_.AppendOwned(p->second);
      if (p->first == image_.CheckSumOffset()) checksumField_ = placed;
      from = p->first + p->second.size();
      ++applied_;
      ++p;
    }
    return true;
  }

  bool EmitOverlay() { return EmitRange(image_.sectionDataEnd, KeptEnd()); }

  // The section planned in Run, written once at the address it got.
  bool EmitResources(uint32_t rva, uint64_t paddedSize) {
    ResourceSection section;
    if (!WriteResourceSection(tree_, section_, rva, section, error_)) return false;
    uint64_t at = section.tables.size();
    out_.AppendOwned(std::move(section.tables));
    for (const ResourceSection::Placed& leaf : section.leaves) {
      out_.AppendZeros(leaf.offset - at);
      out_.AppendRange(leaf.data);
      at = leaf.offset + leaf.data.size();
    }
    out_.AppendZeros(paddedSize - at);
    return true;
  }

  // Readers that take the resources by section name (exiftool, windres, objdump, resource
  // viewers) would read the first ".rsrc" they meet, so only the section the resources are
  // in keeps the name. The others are renamed rather than reused or removed: the loader maps
  // them at addresses that the sections after them depend on, their file bytes lie before
  // other sections' data (which would have to move), and once the resources leave them
  // nothing but a name says that no code reads them. A name is nothing to the loader, which
  // finds the resources through the data directory.
  void RetireStaleResourceNames(int keep) {
    for (int i = 0; i < static_cast<int>(image_.sections.size()); ++i) {
      if (i == keep || image_.sections[i].name != kResourceSectionName) continue;
      std::vector<uint8_t> name(8, 0);
      std::copy(kRetiredSectionName, kRetiredSectionName + sizeof kRetiredSectionName - 1,
                name.begin());
      patches_[image_.sections[i].headerOffset] = std::move(name);
    }
  }

  // `old`: the resource section the resources leave (one that held nothing else, or one
  // called ".rsrc"), or -1. The new section takes its characteristics: a stub's resources may
  // be writable, and the program may rely on that.
  bool EmitNewSection(int old) {
    const std::vector<Section>& sections = image_.sections;
    const uint64_t newSize = section_.size;
    uint64_t header = image_.sectionTableOffset + sections.size() * kSectionHeaderSize;
    uint64_t firstData = image_.sizeOfHeaders;
    for (const Section& s : sections) {
      if (s.rawSize != 0 && s.rawPointer < firstData) firstData = s.rawPointer;
    }
    // The header goes where nothing lives: inside SizeOfHeaders, before any section's data,
    // over zero bytes that no directory and no symbol table uses.
    bool room = header + kSectionHeaderSize <= firstData && header + kSectionHeaderSize <= size_;
    for (uint64_t i = 0; room && i < kSectionHeaderSize; ++i) room = data_[header + i] == 0;
    for (const DataDirectory& d : image_.directories) {
      if (room && d.rva != 0 && InRange(d.rva, 0, image_.sizeOfHeaders) &&
          d.rva < header + kSectionHeaderSize && d.rva + static_cast<uint64_t>(d.size) > header) {
        room = false;
      }
    }
    if (!room)
      return Fail("no room for another section header and the resource section cannot grow");
    if (sections.size() >= 0xFFFF) return Fail("too many sections");

    uint64_t imageEnd = AlignUp(image_.sizeOfHeaders, image_.sectionAlignment);
    for (const Section& s : sections) {
      imageEnd =
          std::max<uint64_t>(imageEnd, static_cast<uint64_t>(s.virtualAddress) + s.MappedSize());
    }
    uint64_t va = AlignUp(imageEnd, image_.sectionAlignment);
    uint64_t rawPointer = AlignUp(image_.sectionDataEnd, image_.fileAlignment);
    uint64_t raw = AlignUp(newSize, image_.fileAlignment);
    if (va + newSize > 0xFFFFFFFFull || rawPointer + raw > 0xFFFFFFFFull)
      return Fail("image too large");

    const uint32_t characteristics =
        old >= 0 ? sections[old].characteristics : kNewSectionCharacteristics;
    std::vector<uint8_t> h(kSectionHeaderSize, 0);
    std::copy(kResourceSectionName, kResourceSectionName + sizeof kResourceSectionName - 1,
              h.begin());
    PutU32(&h[8], static_cast<uint32_t>(newSize));
    PutU32(&h[12], static_cast<uint32_t>(va));
    PutU32(&h[16], static_cast<uint32_t>(raw));
    PutU32(&h[20], static_cast<uint32_t>(rawPointer));
    PutU32(&h[36], characteristics);
    patches_[header] = std::move(h);
    std::vector<uint8_t> count(2);
    PutU16(count.data(), static_cast<uint16_t>(sections.size() + 1));
    patches_[image_.NumberOfSectionsOffset()] = std::move(count);
    Patch32(image_.DirectoryOffset(kResourceDirectory), static_cast<uint32_t>(va));
    SetSizeOfImage(va + newSize);
    delta_ = static_cast<int64_t>(rawPointer + raw) - static_cast<int64_t>(image_.sectionDataEnd);
    if (characteristics & kInitializedData) AddInitializedData(static_cast<int64_t>(raw));
    RetireStaleResourceNames(-1);
    if (!PatchCommon()) return false;
    if (!EmitRange(0, image_.sectionDataEnd)) return false;
    out_.AppendZeros(rawPointer - image_.sectionDataEnd);
    if (!EmitResources(static_cast<uint32_t>(va), raw)) return false;
    return EmitOverlay();
  }

  bool FinishChecksum() {
    if (applied_ != patches_.size()) return Fail("internal: a header patch was not applied");
    if (image_.checkSum == 0) return true;
    if (checksumField_ == nullptr) return Fail("internal: checksum field not placed");
    if (options_.checksumLater) {
      out_.LeaveChecksum(image_.CheckSumOffset(), checksumField_);
      return true;
    }
    PutU32(checksumField_, ChecksumOfPieces(out_, image_.CheckSumOffset(), options_.fetch));
    return true;
  }

  const uint8_t* data_;
  size_t size_;
  const Image& image_;
  const ResourceTree& tree_;
  ImagePieces& out_;
  std::string& error_;
  const LayoutOptions& options_;
  ResourceSectionPlan section_;
  std::vector<DebugEntry> debug_;
  std::map<uint64_t, std::vector<uint8_t>> patches_;
  size_t applied_ = 0;
  int64_t delta_ = 0;
  uint64_t keptEnd_ = 0;
  uint8_t* checksumField_ = nullptr;
  bool imageTooLarge_ = false;
};

}  // namespace

bool LayOutImage(const LayoutPlan& plan, const LayoutOptions& options, LaidOutImage& out) {
  out = LaidOutImage();
  Layout layout(plan, options, out);
  if (!layout.Run(out.placement)) {
    out.pieces = ImagePieces();
    return false;
  }
  return true;
}

}  // namespace pe
