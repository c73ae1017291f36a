#include "platform/pe/image_layout.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/pe/pe_test_image.h"

namespace {

using pe::ResourceId;
using pe::ResourcePlacement;

const ResourceId kZipres = ResourceId::AsciiName("ZIPRES");
const ResourceId k109 = ResourceId::Number(109);

struct Parsed {
  pe::Image image;
  pe::ResourceTree tree;
};

::testing::AssertionResult Parse(const std::vector<uint8_t>& file, Parsed& out) {
  std::string error;
  // The tree is read only after the headers have parsed, since reading it needs the image. Either
  // failure leaves its message in `error`.
  if (!pe::ParseImage(file.data(), file.size(), out.image, error) ||
      !pe::ReadResourceTree(out.image, file.data(), file.size(), nullptr, out.tree, error)) {
    return ::testing::AssertionFailure() << error;
  }
  return ::testing::AssertionSuccess();
}

// Copies the bytes out so that a comparison covers length and content at once. The caller must
// pass a range inside `f`.
std::vector<uint8_t> Slice(const std::vector<uint8_t>& f, uint64_t at, uint64_t size) {
  return std::vector<uint8_t>(f.begin() + at, f.begin() + at + size);
}

void ExpectSameTree(const pe::ResourceTree& got, const pe::ResourceTree& want) {
  // The loops look up wanted leaves only. Equal counts are what rule out extra leaves in `got`.
  ASSERT_EQ(got.LeafCount(), want.LeafCount());
  for (const auto& t : want.types) {
    for (const auto& n : t.second.names) {
      for (const auto& l : n.second.languages) {
        const pe::ResourceLeaf* leaf = got.Find(t.first, n.first, l.first);
        ASSERT_NE(leaf, nullptr) << t.first.ToString() << "/" << n.first.ToString() << "/"
                                 << l.first;
        EXPECT_EQ(leaf->data.ToVector(), l.second.data.ToVector()) << t.first.ToString();
        EXPECT_EQ(leaf->codePage, l.second.codePage);
      }
    }
  }
}

// The edit changed the resources and nothing else the image is made of: section data,
// overlay, symbols, consistent sizes and addresses.
void ExpectFaithful(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after,
                    const pe::ResourceTree& want, bool certificateDropped = false) {
  Parsed b, a;
  ASSERT_TRUE(Parse(before, b));
  ASSERT_TRUE(Parse(after, a));
  // A failed ASSERT in the helper returns from the helper alone, so the checks below still run.
  ExpectSameTree(a.tree, want);
  const uint32_t newRva = a.image.Directory(pe::kResourceDirectory).rva;
  const pe::Section* newResources = a.image.SectionAt(newRva);
  ASSERT_NE(newResources, nullptr);
  // The resource directory has to begin exactly where its section begins, with nothing in front of
  // it.
  EXPECT_EQ(newResources->virtualAddress, newRva);
  EXPECT_LE(a.image.Directory(pe::kResourceDirectory).size, newResources->MappedSize());

  ASSERT_GE(a.image.sections.size(), b.image.sections.size());
  // Only the section the resources are in is called ".rsrc"; one added for them takes the
  // characteristics of the section they left.
  for (const pe::Section& s : a.image.sections) {
    // Works in both directions: the section in use must be named ".rsrc" and no other may be.
    // Comparing addresses is valid because SectionAt returns a pointer into this same vector.
    EXPECT_EQ(s.name == ".rsrc", &s == newResources) << s.name << " at " << s.virtualAddress;
  }
  // Null when no section maps the directory's address, as with an address of 0 below the first
  // section; there are then no characteristics to inherit.
  const pe::Section* oldResources =
      b.image.SectionAt(b.image.Directory(pe::kResourceDirectory).rva);
  if (a.image.sections.size() > b.image.sections.size() && oldResources != nullptr &&
      oldResources->name == ".rsrc") {
    EXPECT_EQ(newResources->characteristics, oldResources->characteristics);
  }
  // Sections are paired by index, so existing ones must keep their order and an added one must
  // come after them.
  for (size_t i = 0; i < b.image.sections.size(); ++i) {
    const pe::Section& x = b.image.sections[i];
    const pe::Section& y = a.image.sections[i];
    EXPECT_EQ(x.characteristics, y.characteristics) << x.name;
    // Covers both a section the resources have just left and a stale ".rsrc" that was already
    // there. Either one is renamed, yet its bytes must still match below.
    if (x.name == ".rsrc" && &y != newResources) {
      EXPECT_EQ(y.name, ".oldres");
    } else {
      EXPECT_EQ(x.name, y.name);
    }
    if (&y == newResources) continue;  // rewritten
    EXPECT_EQ(x.rawSize, y.rawSize) << x.name;
    // Raw data is compared at each image's own file pointer, since growing resources shift
    // whatever is stored after them. This holds for moved relocations too: their blocks name the
    // pages to fix up, not the address of the relocation section.
    EXPECT_EQ(Slice(before, x.rawPointer, x.rawSize), Slice(after, y.rawPointer, y.rawSize))
        << x.name;
    // Code and data refer to other sections by address, so those must stay put. Relocations are
    // found through their directory slot and may move.
    if (x.name != ".reloc") {
      EXPECT_EQ(x.virtualAddress, y.virtualAddress) << x.name;
    }
  }
  // Addresses stay contiguous and SizeOfImage covers the last section exactly.
  uint64_t end = a.image.sections.front().virtualAddress;
  for (const pe::Section& s : a.image.sections) {
    EXPECT_EQ(s.virtualAddress, pe::AlignUp(end, a.image.sectionAlignment)) << s.name;
    end = uint64_t(s.virtualAddress) + s.MappedSize();
    EXPECT_EQ(s.rawPointer % a.image.fileAlignment, 0u) << s.name;
    EXPECT_EQ(s.rawSize % a.image.fileAlignment, 0u) << s.name;
  }
  EXPECT_EQ(a.image.sizeOfImage, pe::AlignUp(end, a.image.sectionAlignment));
  // The overlay moves with the end of the section data; the symbol table with it.
  if (!certificateDropped) {
    // Both slices run to the end of their file, so a lost or added trailing byte fails as well.
    EXPECT_EQ(Slice(before, b.image.sectionDataEnd, before.size() - b.image.sectionDataEnd),
              Slice(after, a.image.sectionDataEnd, after.size() - a.image.sectionDataEnd));
  }
  // What must survive is the distance from the end of the section data. If symbols began right at
  // that end before, they must begin right at the new end, however far it moved.
  if (b.image.pointerToSymbolTable != 0) {
    EXPECT_EQ(a.image.pointerToSymbolTable - a.image.sectionDataEnd,
              b.image.pointerToSymbolTable - b.image.sectionDataEnd);
  }
  // A checksum that was set must be right for the new bytes; one that was zero stays zero and is
  // not filled in.
  if (b.image.checkSum != 0) {
    EXPECT_EQ(a.image.checkSum,
              pe::ComputeImageChecksum(after.data(), after.size(), a.image.CheckSumOffset()));
  } else {
    EXPECT_EQ(a.image.checkSum, 0u);
  }
}

// Applies `edit` to the tree of `before` and lays the image out again.
::testing::AssertionResult Edit(const std::vector<uint8_t>& before,
                                const std::function<void(pe::ResourceTree&)>& edit,
                                std::vector<uint8_t>& after, pe::ResourceTree& want,
                                ResourcePlacement* placement = nullptr) {
  Parsed b;
  ::testing::AssertionResult parsed = Parse(before, b);
  if (!parsed) return parsed;
  edit(b.tree);
  want = b.tree;
  pe::LaidOutImage laid;
  if (!pe::LayOutImage({before.data(), before.size(), b.image, b.tree}, {}, laid)) {
    return ::testing::AssertionFailure() << laid.error;
  }
  if (placement) *placement = laid.placement;
  after = laid.pieces.Join();
  if (after.size() != laid.pieces.size()) return ::testing::AssertionFailure() << "size mismatch";
  return ::testing::AssertionSuccess();
}

pe::ResourceLeaf Payload(size_t size, uint8_t seed) {
  std::vector<uint8_t> bytes(size);
  // Multiplying by 131 alone would repeat every 256 bytes; the shift adds 1 every 512 bytes, so
  // that misplaced blocks show up. With seed 7 the data starts 7, 138, 13, and byte 512 is 8.
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 131 + (i >> 9));
  pe::ResourceLeaf leaf;
  leaf.data = pe::ByteRange::Own(std::move(bytes));
  return leaf;
}

// Puts a large archive into each fixture and checks which placement was chosen, then replaces it
// with a smaller one in the result. The second edit shows that the layout can take its own output
// as input.
TEST(ImageLayout, AddsAnArchiveToEveryStubLayout) {
  struct Case {
    const char* file;
    ResourcePlacement placement;
  } cases[] = {
      {"stub_noreloc.exe", ResourcePlacement::kInPlace},
      {"stub_reloc.exe", ResourcePlacement::kMovedRelocations},
      {"stub_stripped.exe", ResourcePlacement::kMovedRelocations},
      {"stub_overlay.exe", ResourcePlacement::kMovedRelocations},
      {"stub_zipres.exe", ResourcePlacement::kMovedRelocations},
      {"stub_debug.exe", ResourcePlacement::kNewSection},
      {"stub_nores.exe", ResourcePlacement::kNewSection},
  };
  // An odd size, so the content does not end on an alignment boundary by itself.
  const pe::ResourceLeaf archive = Payload(100001, 7);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::vector<uint8_t> before = pe_test::Fixture(c.file);
    ASSERT_FALSE(before.empty());
    std::vector<uint8_t> after;
    pe::ResourceTree want;
    ResourcePlacement placement;
    ASSERT_TRUE(Edit(
        before, [&](pe::ResourceTree& t) { t.Set(kZipres, k109, 2052, archive); }, after, want,
        &placement));
    EXPECT_EQ(placement, c.placement);
    ExpectFaithful(before, after, want);
    // Editing the result again (a second run) replaces the entry and changes nothing else.
    std::vector<uint8_t> again;
    pe::ResourceTree want2;
    const pe::ResourceLeaf smaller = Payload(5000, 9);
    ASSERT_TRUE(Edit(
        after, [&](pe::ResourceTree& t) { t.Set(kZipres, k109, 2052, smaller); }, again, want2));
    // Compared with the first result, not with the fixture: sections added or renamed by the first
    // edit count as given here.
    ExpectFaithful(after, again, want2);
  }
}

// The resource section's sizes are those of its content: no room is kept for a larger one.
void ExpectSizesFollowTheResources(const std::vector<uint8_t>& file) {
  Parsed p;
  ASSERT_TRUE(Parse(file, p));
  const pe::DataDirectory d = p.image.Directory(pe::kResourceDirectory);
  const pe::Section* s = p.image.SectionAt(d.rva);
  ASSERT_NE(s, nullptr);
  // VirtualSize must be the exact directory size, while the raw size is rounded up. With 0x200
  // file alignment, 0x8A4 bytes of resources take 0xA00 bytes in the file.
  EXPECT_EQ(s->virtualSize, d.size);
  EXPECT_EQ(s->rawSize, pe::AlignUp(d.size, p.image.fileAlignment));
}

// Each call starts from a new SampleSpec, so one case's changes do not reach another.
std::vector<uint8_t> WithSections(const std::function<void(pe_test::ImageSpec&)>& shape) {
  pe_test::ImageSpec spec = pe_test::SampleSpec();
  shape(spec);
  return pe_test::BuildImage(spec);
}

// Grows an image with a 3 MB archive, shrinks it with a 146-byte one, and compares the result with
// the tiny archive put straight into the stub. Space taken for the large archive must not linger
// in the file or in SizeOfImage.
TEST(ImageLayout, ALargeArchiveThenATinyOneShrinksTheImageBack) {
  struct Case {
    const char* what;
    std::vector<uint8_t> stub;
    ResourcePlacement first, second;
    bool backToStubSize;  // the layout lets the file shrink to the stub plus the archive
  } cases[] = {
      {"stub_noreloc.exe", pe_test::Fixture("stub_noreloc.exe"), ResourcePlacement::kInPlace,
       ResourcePlacement::kInPlace, true},
      {"stub_reloc.exe", pe_test::Fixture("stub_reloc.exe"), ResourcePlacement::kMovedRelocations,
       ResourcePlacement::kMovedRelocations, true},
      {"stub_stripped.exe", pe_test::Fixture("stub_stripped.exe"),
       ResourcePlacement::kMovedRelocations, ResourcePlacement::kMovedRelocations, true},
      {"stub_overlay.exe", pe_test::Fixture("stub_overlay.exe"),
       ResourcePlacement::kMovedRelocations, ResourcePlacement::kMovedRelocations, true},
      {"stub_zipres.exe", pe_test::Fixture("stub_zipres.exe"), ResourcePlacement::kMovedRelocations,
       ResourcePlacement::kMovedRelocations, true},
      // The section added for the large archive is the last one: the tiny one reuses it.
      {"stub_debug.exe", pe_test::Fixture("stub_debug.exe"), ResourcePlacement::kNewSection,
       ResourcePlacement::kInPlace, false},
      {"stub_nores.exe", pe_test::Fixture("stub_nores.exe"), ResourcePlacement::kNewSection,
       ResourcePlacement::kInPlace, false},
      {"a data section follows", WithSections([](pe_test::ImageSpec& s) {
         // The extra section comes after the relocations, so moving those alone would not make
         // room and the large archive needs a section of its own.
         s.sections.push_back({".tail", pe_test::Bytes("tail"), 0, 0xC0000040});
       }),
       ResourcePlacement::kNewSection, ResourcePlacement::kInPlace, false},
      {"PE32+, checksum set, symbols and overlay past the sections",
       WithSections([](pe_test::ImageSpec& s) {
         s.pe32Plus = true;
         s.setChecksum = true;
         s.overlay = pe_test::Bytes("SYMBOLS AND STRINGS, then an SFX payload");
         s.symbolsInOverlay = true;
       }),
       ResourcePlacement::kMovedRelocations, ResourcePlacement::kMovedRelocations, true},
      {"small file alignment", WithSections([](pe_test::ImageSpec& s) {
         // Four section headers end at 0x178 + 160 = 0x218. SizeOfHeaders of 0x240 is a multiple
         // of 0x20 that still covers them.
         s.fileAlignment = 0x20;
         s.sizeOfHeaders = 0x240;
       }),
       ResourcePlacement::kMovedRelocations, ResourcePlacement::kMovedRelocations, true},
  };
  const pe::ResourceLeaf large = Payload(3000001, 5);
  const pe::ResourceLeaf tiny = Payload(146, 6);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_FALSE(c.stub.empty());
    Parsed stub;
    ASSERT_TRUE(Parse(c.stub, stub));
    auto setArchive = [](const pe::ResourceLeaf& archive) {
      // The returned lambda keeps a reference to the leaf it was given, so that leaf must outlive
      // the edit; `large` and `tiny` do.
      return [&archive](pe::ResourceTree& t) { t.Set(kZipres, k109, 2052, archive); };
    };
    std::vector<uint8_t> grown, shrunk, direct;
    pe::ResourceTree want, want2, wantDirect;
    ResourcePlacement first, second;
    ASSERT_TRUE(Edit(c.stub, setArchive(large), grown, want, &first));
    EXPECT_EQ(first, c.first);
    ExpectFaithful(c.stub, grown, want);
    ExpectSizesFollowTheResources(grown);
    // Starts from the grown file, not from the stub, so that there is something to shrink.
    ASSERT_TRUE(Edit(grown, setArchive(tiny), shrunk, want2, &second));
    EXPECT_EQ(second, c.second);
    ExpectFaithful(grown, shrunk, want2);
    ExpectSizesFollowTheResources(shrunk);
    Parsed g, t;
    ASSERT_TRUE(Parse(grown, g));
    ASSERT_TRUE(Parse(shrunk, t));
    // The second edit may neither add another section nor drop the one the first edit added.
    EXPECT_EQ(t.image.sections.size(), g.image.sections.size());
    // As small as the tiny archive put into the stub as built (where that too needs the
    // section it has now: a tiny archive may fit the stub's own resource section, which the
    // large one left), and for the layouts that allow it no larger than the stub and the
    // archive (the new directory entries and the padding take less than one file alignment).
    ASSERT_TRUE(Edit(c.stub, setArchive(tiny), direct, wantDirect));
    Parsed d;
    ASSERT_TRUE(Parse(direct, d));
    // The counts differ when the tiny archive fitted the stub's own section and needed no new one.
    // The two files then have different layouts, and their sizes are not comparable.
    if (d.image.sections.size() == t.image.sections.size()) {
      EXPECT_EQ(shrunk.size(), direct.size());
      EXPECT_EQ(t.image.sizeOfImage, d.image.sizeOfImage);
    }
    if (c.backToStubSize) {
      // With a file alignment of 0x200, the result may exceed the stub by at most 146 + 512 = 658
      // bytes.
      EXPECT_LE(shrunk.size(), c.stub.size() + tiny.data.size() + stub.image.fileAlignment);
    }
  }
}

// The same fixture needs a new section for a large archive in the tests above. Here a short entry
// fits the existing one, so the placement depends on the size of the content and not just on what
// follows the section.
TEST(ImageLayout, RewritesInPlaceWhenTheNewContentFits) {
  std::vector<uint8_t> before = pe_test::Fixture("stub_debug.exe");
  ASSERT_FALSE(before.empty());
  std::vector<uint8_t> after;
  pe::ResourceTree want;
  ResourcePlacement placement;
  ASSERT_TRUE(Edit(
      before,
      [&](pe::ResourceTree& t) {
        t.Set(ResourceId::Number(10), ResourceId::AsciiName("NOTES"), 2052,
              pe_test::Leaf("changed notes!!"));
      },
      after, want, &placement));
  EXPECT_EQ(placement, ResourcePlacement::kInPlace);
  // The new content stays within the space the section already had, so nothing after it moves and
  // the file keeps its length.
  EXPECT_EQ(after.size(), before.size());
  ExpectFaithful(before, after, want);
}

TEST(ImageLayout, RemovingTheLastResourcesLeavesAnEmptyDirectory) {
  std::vector<uint8_t> before = pe_test::Fixture("stub_zipres.exe");
  ASSERT_FALSE(before.empty());
  std::vector<uint8_t> after;
  pe::ResourceTree want;
  ASSERT_TRUE(Edit(
      before, [](pe::ResourceTree& t) { t.types.clear(); }, after, want));
  ExpectFaithful(before, after, want);
  Parsed a;
  ASSERT_TRUE(Parse(after, a));
  // A resource directory table without entries is just its 16-byte header. The directory slot
  // still points at it instead of being zeroed.
  EXPECT_EQ(a.image.Directory(pe::kResourceDirectory).size, 16u);
}

TEST(ImageLayout, LeavesAnImageWithoutResourcesAloneWhenThereIsNothingToWrite) {
  std::vector<uint8_t> before = pe_test::Fixture("stub_nores.exe");
  ASSERT_FALSE(before.empty());
  std::vector<uint8_t> after;
  pe::ResourceTree want;
  ASSERT_TRUE(Edit(
      before, [](pe::ResourceTree&) {}, after, want));
  // The bytes must be identical. ExpectFaithful would not do here, as it requires a section that
  // holds the resources.
  EXPECT_EQ(after, before);
}

// Each case reshapes the four-section sample, where the resources are section 2 and the
// relocations come last. Resources at the end grow in place, relocations behind them are moved
// along, and anything else behind them or sharing their section calls for a new section.
TEST(ImageLayout, SyntheticLayouts) {
  struct Case {
    const char* what;
    std::function<void(pe_test::ImageSpec&)> shape;
    ResourcePlacement placement;
  } cases[] = {
      {"relocations follow", [](pe_test::ImageSpec&) {}, ResourcePlacement::kMovedRelocations},
      {"PE32+", [](pe_test::ImageSpec& s) { s.pe32Plus = true; },
       ResourcePlacement::kMovedRelocations},
      {"resources last",
       [](pe_test::ImageSpec& s) {
         s.sections.pop_back();
         // The removed section was the relocations, so the spec must stop naming its index.
         s.relocSection = -1;
       },
       ResourcePlacement::kInPlace},
      {"a data section follows",
       [](pe_test::ImageSpec& s) {
         s.sections.push_back({".tail", pe_test::Bytes("tail data"), 0, 0xC0000040});
       },
       ResourcePlacement::kNewSection},
      {"writable resources, a data section follows",
       [](pe_test::ImageSpec& s) {
         // Gives the old section distinctive characteristics, so the comparison in ExpectFaithful
         // shows that the added section takes them over.
         s.sections[2].characteristics = 0xC0000040;
         s.sections.push_back({".tail", pe_test::Bytes("tail data"), 0, 0xC0000040});
       },
       ResourcePlacement::kNewSection},
      {"writable resources sharing their section with the exports",
       [](pe_test::ImageSpec& s) {
         s.sections[2].characteristics = 0xC0000040;
         // Exports live in the resource section here, so it has to keep its bytes and a new
         // section is expected even though only relocations follow.
         s.exportsInSection = 2;
       },
       ResourcePlacement::kNewSection},
      {"a stale .rsrc before the one in use, as older editors leave it",
       [](pe_test::ImageSpec& s) {
         s.sections[2].data = pe_test::Bytes("stale resources");
         // The section in use is added empty at index 4, behind the relocations. Being last it can
         // grow in place, while the stale one at index 2 must come out as ".oldres" with its bytes
         // unchanged.
         s.sections.push_back({".rsrc", {}, 0, 0xC0000040});
         s.resourceSection = 4;
       },
       ResourcePlacement::kInPlace},
      {"relocations not named by the directory", [](pe_test::ImageSpec& s) { s.relocSection = -1; },
       ResourcePlacement::kNewSection},
      {"overlay and symbols past the sections",
       [](pe_test::ImageSpec& s) {
         s.overlay = pe_test::Bytes("SYMBOLS AND STRINGS, then an SFX payload");
         // Gives the header a symbol table pointer into the overlay, which must be moved by as
         // much as the overlay itself.
         s.symbolsInOverlay = true;
       },
       ResourcePlacement::kMovedRelocations},
      {"checksum set",
       [](pe_test::ImageSpec& s) {
         s.setChecksum = true;
         // A short overlay ends the file off the file alignment, so the checksum has to cover a
         // tail that is not padded.
         s.overlay = pe_test::Bytes("odd");
       },
       ResourcePlacement::kMovedRelocations},
      {"checksum set, new section",
       [](pe_test::ImageSpec& s) {
         s.setChecksum = true;
         // Without a directory entry the last section is treated like any other data: it is not
         // moved, and the resources get a new section. The checksum must then cover the changed
         // section table as well.
         s.relocSection = -1;
       },
       ResourcePlacement::kNewSection},
      {"small file alignment",
       [](pe_test::ImageSpec& s) {
         s.fileAlignment = 0x20;
         s.sizeOfHeaders = 0x240;
       },
       ResourcePlacement::kMovedRelocations},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    pe_test::ImageSpec spec = pe_test::SampleSpec();
    c.shape(spec);
    std::vector<uint8_t> before = pe_test::BuildImage(spec), after;
    pe::ResourceTree want;
    ResourcePlacement placement;
    ASSERT_TRUE(Edit(
        before, [](pe::ResourceTree& t) { t.Set(kZipres, k109, 2052, Payload(9000, 3)); }, after,
        want, &placement));
    EXPECT_EQ(placement, c.placement);
    ExpectFaithful(before, after, want);
  }
}

// A signature covers the file's bytes and cannot hold once they change, so the layout removes the
// certificate table and clears its directory slot.
TEST(ImageLayout, DropsTheSignatureOfASignedImage) {
  pe_test::ImageSpec spec = pe_test::SampleSpec();
  // 0x208 is 520 bytes, or 65 * 8.
  spec.overlay = std::vector<uint8_t>(0x208, 0x5A);  // WIN_CERTIFICATE entries, 8-aligned
  spec.certificateAtEnd = true;
  std::vector<uint8_t> before = pe_test::BuildImage(spec), after;
  pe::ResourceTree want;
  ASSERT_TRUE(Edit(
      before, [](pe::ResourceTree& t) { t.Set(kZipres, k109, 2052, Payload(9000, 3)); }, after,
      want));
  // The last argument skips the overlay comparison, because here the overlay is the certificate
  // that should disappear.
  ExpectFaithful(before, after, want, true);
  Parsed a;
  ASSERT_TRUE(Parse(after, a));
  EXPECT_EQ(a.image.Directory(pe::kCertificateDirectory).rva, 0u);
  EXPECT_EQ(a.image.Directory(pe::kCertificateDirectory).size, 0u);
  EXPECT_EQ(after.size(), a.image.sectionDataEnd);  // no certificate bytes left behind
}

TEST(ImageLayout, FailsWithoutRoomForASectionHeader) {
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&, const pe::Image&)> damage;
  } cases[] = {
      {"headers full", [](std::vector<uint8_t>&, const pe::Image&) {}},
      {"bytes in use after the section table",
       [](std::vector<uint8_t>& f, const pe::Image& image) {
         f[image.sectionTableOffset + 40 * image.sections.size() + 3] = 1;
       }},
  };
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(cases[i].what);
    pe_test::ImageSpec spec = pe_test::SampleSpec();
    spec.sections.push_back({".tail", pe_test::Bytes("tail data"), 0, 0xC0000040});
    // 5 headers end at 0x178 + 200 = 0x240: with SizeOfHeaders there, no sixth fits.
    spec.fileAlignment = 0x40;
    spec.sizeOfHeaders = i == 0 ? 0x240 : 0x400;
    std::vector<uint8_t> before = pe_test::BuildImage(spec);
    Parsed b;
    ASSERT_TRUE(Parse(before, b));
    cases[i].damage(before, b.image);
    b.tree.Set(kZipres, k109, 2052, Payload(9000, 3));
    pe::LaidOutImage laid;
    EXPECT_FALSE(pe::LayOutImage({before.data(), before.size(), b.image, b.tree}, {}, laid));
    EXPECT_NE(laid.error.find("no room"), std::string::npos) << laid.error;
    EXPECT_EQ(laid.pieces.size(), 0u);
  }
}

}  // namespace
