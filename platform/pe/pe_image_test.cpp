/*
 * Tests ParseImage on a fixture executable, on a synthetic PE32+ image and on copies of a good
 * image that are each damaged in one place. The first two check decoded fields against each other
 * and against known values. The damage cases expect a refusal with a message, whichever check
 * catches the fault.
 */
#include "platform/pe/pe_image.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/pe/pe_test_image.h"

namespace {

using pe_test::BuildImage;
using pe_test::SampleSpec;

TEST(PeImage, ReadsTheHeadersOfAMingwStub) {
  std::vector<uint8_t> file = pe_test::Fixture("stub_reloc.exe");
  ASSERT_FALSE(file.empty());
  pe::Image image;
  std::string error;
  ASSERT_TRUE(pe::ParseImage(file.data(), file.size(), image, error)) << error;
  EXPECT_FALSE(image.pe32Plus);
  EXPECT_EQ(image.fileAlignment, 0x200u);
  EXPECT_EQ(image.sectionAlignment, 0x1000u);
  ASSERT_GE(image.sections.size(), 2u);
  const pe::Section& reloc = image.sections.back();
  // The resource section is expected just before the relocations, so both are counted from the
  // end, whatever sections come earlier.
  const pe::Section& rsrc = image.sections[image.sections.size() - 2];
  EXPECT_EQ(rsrc.name, ".rsrc");
  EXPECT_EQ(reloc.name, ".reloc");
  EXPECT_EQ(image.Directory(pe::kResourceDirectory).rva, rsrc.virtualAddress);
  EXPECT_EQ(image.Directory(pe::kBaseRelocationDirectory).rva, reloc.virtualAddress);
  EXPECT_EQ(image.sectionDataEnd, uint64_t(reloc.rawPointer) + reloc.rawSize);
  // mingw keeps its COFF symbols past the sections, where overlay data would be.
  EXPECT_GE(image.pointerToSymbolTable, image.sectionDataEnd);
  uint64_t offset = 0;
  EXPECT_TRUE(image.RvaToOffset(rsrc.virtualAddress + 4, 8, offset));
  EXPECT_EQ(offset, rsrc.rawPointer + 4u);
  // Starts 2 bytes before the end of the raw data and asks for 8, so the last 6 have no bytes in
  // the file behind them.
  EXPECT_FALSE(image.RvaToOffset(rsrc.virtualAddress + rsrc.rawSize - 2, 8, offset));
}

TEST(PeImage, ReadsPe32Plus) {
  pe_test::ImageSpec spec = SampleSpec();
  spec.pe32Plus = true;
  std::vector<uint8_t> file = BuildImage(spec);
  pe::Image image;
  std::string error;
  ASSERT_TRUE(pe::ParseImage(file.data(), file.size(), image, error)) << error;
  EXPECT_TRUE(image.pe32Plus);
  EXPECT_EQ(image.directories.size(), 16u);
  EXPECT_EQ(image.sections.size(), 4u);
  EXPECT_EQ(image.Directory(pe::kResourceDirectory).rva, image.sections[2].virtualAddress);
}

// Each case damages a good image in one way; parsing must refuse it, never read past it.
TEST(PeImage, RefusesMalformedHeaders) {
  const std::vector<uint8_t> good = BuildImage(SampleSpec());
  pe::Image parsed;
  std::string error;
  // The undamaged image has to parse first; otherwise the refusals below would prove nothing.
  ASSERT_TRUE(pe::ParseImage(good.data(), good.size(), parsed, error)) << error;
  // The optional header follows the 4-byte signature and the 20-byte COFF header. In the cases
  // below, table + 40 is the second section's header, where +12 holds its address and +20 its raw
  // data pointer. The local `pe` does not hide the namespace in `pe::PutU32`, since lookup of a
  // name before `::` ignores variables.
  const size_t pe = 0x80, optional = pe + 24, table = parsed.sectionTableOffset;
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> damage;
  } cases[] = {
      {"empty", [](std::vector<uint8_t>& f) { f.clear(); }},
      {"only MZ", [](std::vector<uint8_t>& f) { f.resize(2); }},
      {"not MZ", [](std::vector<uint8_t>& f) { f[0] = 'X'; }},
      {"e_lfanew past the end", [](std::vector<uint8_t>& f) { pe::PutU32(&f[0x3C], 0xFFFFFFF0u); }},
      {"no PE signature", [&](std::vector<uint8_t>& f) { f[pe] = 'N'; }},
      {"truncated COFF header", [&](std::vector<uint8_t>& f) { f.resize(pe + 10); }},
      {"truncated optional header", [&](std::vector<uint8_t>& f) { f.resize(optional + 40); }},
      {"unknown magic", [&](std::vector<uint8_t>& f) { pe::PutU16(&f[optional], 0x107); }},
      {"optional header too short", [&](std::vector<uint8_t>& f) { pe::PutU16(&f[pe + 20], 64); }},
      {"directories overrun", [&](std::vector<uint8_t>& f) { pe::PutU32(&f[optional + 92], 40); }},
      {"file alignment not a power of two",
       [&](std::vector<uint8_t>& f) { pe::PutU32(&f[optional + 36], 0x300); }},
      {"section table past the end",
       [&](std::vector<uint8_t>& f) {
         // 90 stays under the limit of 96 sections, so the count itself passes. The table would
         // then need 90 * 40 = 3600 bytes where the cut leaves 100, and the table check has to
         // refuse it.
         pe::PutU16(&f[pe + 6], 90);
         f.resize(table + 100);
       }},
      {"implausible section count",
       [&](std::vector<uint8_t>& f) { pe::PutU16(&f[pe + 6], 0xFFFF); }},
      {"section data past the end",
       [&](std::vector<uint8_t>& f) { pe::PutU32(&f[table + 40 + 20], 0x7FFFFF00u); }},
      {"section data over the headers",
       [&](std::vector<uint8_t>& f) { pe::PutU32(&f[table + 40 + 20], 0x100); }},
      {"sections out of order",
       [&](std::vector<uint8_t>& f) { pe::PutU32(&f[table + 40 + 12], 0); }},
      {"section past 4 GiB",
       [&](std::vector<uint8_t>& f) { pe::PutU32(&f[table + 3 * 40 + 12], 0xFFFFFFF0u); }},
  };
  for (const Case& c : cases) {
    // A fresh copy for each case, so that damage does not add up and hide which check refused the
    // image.
    std::vector<uint8_t> f = good;
    c.damage(f);
    pe::Image image;
    std::string why;
    EXPECT_FALSE(pe::ParseImage(f.data(), f.size(), image, why)) << c.what;
    EXPECT_FALSE(why.empty()) << c.what;
  }
}

}  // namespace
