// Writes the seed corpus of every fuzz target from our own material, so that nothing large
// is committed: the stub fixtures and small images laid out like them (pe_update), their
// version blocks and irregular ones (version), packing lists (packing_list), XML documents
// (xml_handler), archives written by CZipper and hand-made hostile ones (extract), and path
// strings (paths), deflate streams of every block kind (final_block).
//   make_seeds <fixtures folder> <examples folder> <output folder>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#define FUZZ_GUARD_NO_WRAPPERS
#include "archive/zipper.h"
#include "engine/engine_test_util.h"
#include "fuzz/fuzz_scratch.h"
#include "packing/xml_nesting.h"
#include "platform/pe/pe_test_image.h"
#include "platform/pe/version_block_builder_test.h"

namespace {

using Bytes = std::vector<uint8_t>;
std::string output;

void Put(const std::string& target, const std::string& name, const Bytes& bytes) {
  const std::string folder = output + "/" + target;
  mkdir(folder.c_str(), 0755);
  fuzz_scratch::WriteFile(folder + "/" + name, bytes.data(), bytes.size());
}

void Put(const std::string& target, const std::string& name, const std::string& text) {
  Put(target, name, Bytes(text.begin(), text.end()));
}

bool ReadNative(const std::string& path, Bytes& bytes) {
  return fuzz_scratch::ReadFile(path, bytes);
}

// ---- pe_update ----

pe::ResourceTree TreeOf(const Bytes& image) {
  pe::Image parsed;
  pe::ResourceTree tree;
  std::string error;
  if (pe::ParseImage(image.data(), image.size(), parsed, error)) {
    pe::ReadResourceTree(parsed, image.data(), image.size(), nullptr, tree, error);
  }
  // Own the leaves: the image goes away.
  pe::ResourceTree owned;
  for (const auto& t : tree.types) {
    for (const auto& n : t.second.names) {
      for (const auto& l : n.second.languages) {
        pe::ResourceLeaf leaf = l.second;
        leaf.data = pe::ByteRange::Own(l.second.data.ToVector());
        owned.Set(t.first, n.first, l.first, leaf);
      }
    }
  }
  return owned;
}

// The last byte picks the update (pe_roundtrip.h): one copy per operation.
void PutImage(const std::string& name, Bytes image) {
  for (uint8_t op = 0; op < 5; ++op) {
    Bytes copy = image;
    copy.push_back(static_cast<uint8_t>(0x50 + op));
    Put("pe_update", name + "-op" + std::to_string(op), copy);
  }
}

void PeSeeds(const std::string& fixtures) {
  pe::ResourceTree stubTree;
  for (const char* name : {"stub_reloc", "stub_noreloc", "stub_nores", "stub_overlay",
                           "stub_zipres", "stub_stripped"}) {
    Bytes image;
    if (!ReadNative(fixtures + "/" + name + ".exe", image)) continue;
    if (std::string(name) == "stub_zipres") stubTree = TreeOf(image);
    Put("pe_update", name, image);
  }
  if (stubTree.empty()) stubTree = pe_test::SampleTree();

  struct Variant {
    const char* name;
    void (*shape)(pe_test::ImageSpec&);
  };
  const Variant variants[] = {
      {"reloc-after-rsrc", [](pe_test::ImageSpec&) {}},
      {"rsrc-last",
       [](pe_test::ImageSpec& s) {
         s.sections.pop_back();
         s.relocSection = -1;
       }},
      {"data-after-rsrc",
       [](pe_test::ImageSpec& s) {
         s.sections.push_back({".tls", pe_test::Bytes("thread data"), 0, 0xC0000040});
       }},
      {"pe32plus", [](pe_test::ImageSpec& s) { s.pe32Plus = true; }},
      {"overlay-symbols",
       [](pe_test::ImageSpec& s) {
         s.overlay = pe_test::Bytes("symbols and strings of the overlay");
         s.symbolsInOverlay = true;
       }},
      {"certificate",
       [](pe_test::ImageSpec& s) {
         s.overlay = Bytes(64, 0x30);
         s.certificateAtEnd = true;
       }},
      {"checksum", [](pe_test::ImageSpec& s) { s.setChecksum = true; }},
      {"no-resources",
       [](pe_test::ImageSpec& s) {
         s.resourceSection = -1;
         s.sections.erase(s.sections.begin() + 2);
         s.relocSection = 2;
       }},
      {"full-headers",
       [](pe_test::ImageSpec& s) {
         s.sizeOfHeaders = 0x200;
         s.fileAlignment = 0x200;
         s.sections.push_back({".a", Bytes(16, 1), 0, 0x40000040});
         s.sections.push_back({".b", Bytes(16, 2), 0, 0x40000040});
       }},
      {"small-alignment",
       [](pe_test::ImageSpec& s) {
         s.fileAlignment = 0x10;
         s.sectionAlignment = 0x10;
         s.sizeOfHeaders = 0x200;
       }},
  };
  for (const Variant& v : variants) {
    pe_test::ImageSpec spec = pe_test::SampleSpec();
    spec.resources = stubTree;
    v.shape(spec);
    PutImage(v.name, pe_test::BuildImage(spec));
  }
}

// ---- version ----

void VersionSeeds(const std::string& fixtures) {
  using namespace version_test;
  Bytes image;
  if (ReadNative(fixtures + "/stub_reloc.exe", image)) {
    pe::ResourceTree tree = TreeOf(image);
    for (uint16_t lang : tree.Languages(pe::ResourceId::Number(16), pe::ResourceId::Number(1))) {
      const pe::ResourceLeaf* leaf =
          tree.Find(pe::ResourceId::Number(16), pe::ResourceId::Number(1), lang);
      Bytes block = leaf->data.ToVector();
      for (uint8_t pick = 0; pick < 16; pick += 5) {
        Bytes copy = block;
        copy.push_back(pick);
        Put("version", "stub-" + std::to_string(lang) + "-" + std::to_string(pick), copy);
      }
    }
  }
  auto strings = [](const std::string& version, size_t spare) {
    return std::vector<Node>{Text("CompanyName", "Mirekast"), Text("FileVersion", version, spare),
                             Text("ProductName", "Tarvolin"),
                             Text("ProductVersion", version, spare)};
  };
  const Bytes fixed = FixedPart(0x00010001, 0x00000001, 0x00010001, 0x00000001);
  Put("version", "regular",
      Build(Root(fixed, {StringFileInfo({Table("080404b0", strings("1.1.0.1", 0))}),
                         VarFileInfo({Translation(0x0804, 0x04B0)})})));
  Put("version", "upper-key",
      Build(Root(fixed, {StringFileInfo({Table("040904B0", strings("10.20.30.40", 2))}),
                         VarFileInfo({Translation(0x0409, 0x04B0)})})));
  Put("version", "var-first",
      Build(Root(fixed, {VarFileInfo({Translation(0x0804, 0x04B0), Translation(0x0409, 1200)}),
                         StringFileInfo({Table("080404b0", strings("1.0.0.1000", 0)),
                                         Table("040904b0", strings("9.9.9.9", 0))})})));
  Put("version", "no-fixed",
      Build(Root({}, {StringFileInfo({Table("080404b0", strings("1.1.0.1", 0))}),
                      VarFileInfo({Translation(0x0804, 0x04B0)})})));
  Put("version", "neutral",
      Build(Root(fixed, {StringFileInfo({Table("000004b0", strings("1.1.0.1", 4))}),
                         VarFileInfo({Translation(0, 0x04B0)})})));
  Put("version", "no-translation",
      Build(Root(fixed, {StringFileInfo({Table("080404b0", strings("1.1.0.1", 0))})})));
}

// ---- packing_list ----

void PackingSeeds(const std::string& examples) {
  Bytes list;
  if (ReadNative(examples + "/packing.xml", list)) Put("packing_list", "example", list);
  Put("packing_list", "two-lists",
      "<?xml version=\"1.0\" encoding=\"gb2312\"?>\r\n<Package><FileList>"
      "<file name=\"a.dll\" source=\"..\\bin\\\" destdir=\"\\bin\\\"/><!-- note -->"
      "<dir name=\"plugins\" source=\"..\\bin\\\" destdir=\"\\\"/></FileList>"
      "<Other/><FileList><file name=\"r&amp;d.txt\" source=\"..\\docs\\\" "
      "destdir=\"\\\">text<x/></file>"
      "<File name=\"odd\"/><file/><file other=\"x\"/></FileList></Package>\r\n");
  Put("packing_list", "utf8-bom",
      "\xEF\xBB\xBF<P><FileList><file name=\"\xE4\xBD\xBF\xE7\x94\xA8.txt\" source=\"d\\\" "
      "destdir=\"\\\"/>"
      "<file name=\"\xF0\x9F\x98\x80\" source=\"x\\\"/></FileList></P>");
  Put("packing_list", "utf8-declared",
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><P><FileList><dir name=\"\xE6\x96\x87\" "
      "name=\"twice\" destdir=\"\\d\\\"/></FileList></P>");
  Put("packing_list", "gbk-bytes",
      "<P><FileList><file name=\"\xca\xb9\xd3\xc3.txt\" source=\"\\\" /></FileList></P>");
  Put("packing_list", "root-is-list", "<FileList><file name=\"a\"/></FileList>");
  Put("packing_list", "declaration-only", "<?xml version=\"1.0\"?><!-- nothing -->");
  Put("packing_list", "malformed", "<P><FileList><file name=\"a></FileList>");
  Put("packing_list", "climbing",
      "<P><FileList><file name=\"src.txt\" source=\"..\\\" destdir=\"\\..\\..\\x\\\"/>"
      "<file name=\"..\\src.txt\" source=\"..\\sub\\\" destdir=\"\\\"/>"
      "<dir name=\"src\" source=\"..\\\" destdir=\"\\..\\\"/>"
      "<dir name=\"src\" source=\"..\\\" destdir=\"\\a\\..\\b\\\"/>"
      "<file name=\"src.txt\" source=\"..\\\" destdir=\"\"/></FileList></P>");
  std::string deep = "<P><FileList><dir name=\"src\" source=\"..\\\" destdir=\"\\\"/></FileList>";
  for (int i = 0; i < 300; ++i) deep += "<x>";
  Put("packing_list", "deep", deep + "</P>");
  std::string limit =
      "<P><FileList><file name=\"src.txt\" source=\"..\\\" destdir=\"\\\"/></FileList>";
  for (int i = 0; i < 254; ++i) limit += "<x a='&#x</x>x1;'>";
  for (int i = 0; i < 254; ++i) limit += "</x>";
  Put("packing_list", "at-the-limit", limit + "</P>");
}

// ---- xml_handler ----

void XmlHandlerSeeds(const std::string& examples) {
  Bytes list;
  if (ReadNative(examples + "/packing.xml", list)) Put("xml_handler", "example", list);
  const std::string document =
      "<root version=\"1.0\" a=\"r\">\n  root text\n  <!-- root comment -->\n"
      "  <server port=\"80\" host=\"h\">\n    text1\n    <name>n &amp; m &#x4E2D; &#20013;</name>\n"
      "  </server>\n  <client id=\"7\"/><![CDATA[<raw>]]>\n</root>\n";
  Put("xml_handler", "document", document);
  Put("xml_handler", "declared",
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<!DOCTYPE cfg>\n" + document);
  Put("xml_handler", "declared-gb2312", "<?xml version=\"1.0\" encoding=\"gb2312\"?>" + document);
  Put("xml_handler", "utf8-bom", "\xEF\xBB\xBF" + document);
  const char utf16[] = "\xFF\xFE<\0r\0 \0v\0e\0r\0s\0i\0o\0n\0=\0'\0\x31\0'\0/\0>\0";
  Put("xml_handler", "utf16-bom", std::string(utf16, sizeof utf16 - 1));
  Put("xml_handler", "bom-inside",
      "<r version='1'>\xEF\xBB\xBF<a \xEF\xBF\xBE b='\xEF\xBB\xBF'/></r>");
  Put("xml_handler", "no-version", "<cfg port=\"1\"><server port=\"80\"/></cfg>");
  Put("xml_handler", "crlf", "<r version='1'>\r\n<a b='x\ry'>t\r\n</a>\r</r>\r\n");
  // A lead byte as the last byte, in every place the parser may be when the text ends.
  const char* const unfinished[] = {"<r version='1'>",
                                    "<r version='1'><a b='",
                                    "<r version='1'><a",
                                    "<r version='1'><!-- ",
                                    "<r version='1'><![CDATA[",
                                    "<r version='",
                                    "<?xml version='1.0' encoding='",
                                    "<r version='1'>&#x"};
  int i = 0;
  for (const char* start : unfinished) {
    for (const char* lead : {"\xC3", "\xE4", "\xE4\xB8", "\xF0", "\xF0\x9F\x98", "\xF4"}) {
      Put("xml_handler", "lead-at-end-" + std::to_string(i++), std::string(start) + lead);
    }
  }
  for (int levels :
       {xml_nesting::kMaxDepth - 1, xml_nesting::kMaxDepth, xml_nesting::kMaxDepth + 1, 5000}) {
    std::string deep = "<r version='1'>";
    for (int l = 1; l < levels; ++l) deep += (l % 2) ? "<e a='1'>" : "<\xE4\xB8\xAD>";
    Put("xml_handler", "deep-" + std::to_string(levels), deep + "</r>");
  }
}

// ---- extract ----

struct RawEntry {
  std::string name;
  Bytes data;
  bool deflate;
  uint32_t attributes;
  uint16_t flags;
  int method = -1;               // the stored method field; -1: 8 or 0 as the data is
  uint64_t zip64Excess = ~0ull;  // else: sizes 0xFFFFFFFF, a zip64 field declaring data + this
};

// A zip archive written by hand, for names, flags, methods and zip64 fields our archiver
// never writes; the last entry's central record repeated `repeatLast` more times.
Bytes HandMadeZip(const std::vector<RawEntry>& entries, int repeatLast = 0) {
  Bytes out, central;
  auto u16 = [](Bytes& b, uint16_t v) {
    b.push_back(v & 0xFF);
    b.push_back(v >> 8);
  };
  auto u32 = [&](Bytes& b, uint32_t v) {
    u16(b, v & 0xFFFF);
    u16(b, v >> 16);
  };
  size_t lastRecord = 0;
  for (const RawEntry& e : entries) {
    Bytes stored = e.data;
    if (e.deflate) {
      z_stream z = {};
      deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
      stored.assign(compressBound(e.data.size()) + 64, 0);
      z.next_in = const_cast<Bytef*>(e.data.data());
      z.avail_in = static_cast<uInt>(e.data.size());
      z.next_out = stored.data();
      z.avail_out = static_cast<uInt>(stored.size());
      deflate(&z, Z_FINISH);
      stored.resize(z.total_out);
      deflateEnd(&z);
    }
    const uint32_t crc =
        static_cast<uint32_t>(crc32(0, e.data.data(), static_cast<uInt>(e.data.size())));
    const uint32_t offset = static_cast<uint32_t>(out.size());
    const uint16_t method = static_cast<uint16_t>(e.method >= 0 ? e.method : e.deflate ? 8 : 0);
    const bool zip64 = e.zip64Excess != ~0ull;
    Bytes extra;
    if (zip64) {
      u16(extra, 1);
      u16(extra, 16);
      const uint64_t sizes[] = {e.data.size() + e.zip64Excess, stored.size()};
      for (uint64_t v : sizes) {
        u32(extra, static_cast<uint32_t>(v));
        u32(extra, static_cast<uint32_t>(v >> 32));
      }
    }
    const uint32_t csize = zip64 ? 0xFFFFFFFFu : static_cast<uint32_t>(stored.size());
    const uint32_t usize = zip64 ? 0xFFFFFFFFu : static_cast<uint32_t>(e.data.size());
    u32(out, 0x04034b50);
    u16(out, 20);
    u16(out, e.flags);
    u16(out, method);
    u16(out, 0);
    u16(out, 0x5A21);
    u32(out, crc);
    u32(out, csize);
    u32(out, usize);
    u16(out, static_cast<uint16_t>(e.name.size()));
    u16(out, static_cast<uint16_t>(extra.size()));
    out.insert(out.end(), e.name.begin(), e.name.end());
    out.insert(out.end(), extra.begin(), extra.end());
    out.insert(out.end(), stored.begin(), stored.end());
    lastRecord = central.size();
    u32(central, 0x02014b50);
    u16(central, 20);
    u16(central, 20);
    u16(central, e.flags);
    u16(central, method);
    u16(central, 0);
    u16(central, 0x5A21);
    u32(central, crc);
    u32(central, csize);
    u32(central, usize);
    u16(central, static_cast<uint16_t>(e.name.size()));
    u16(central, static_cast<uint16_t>(extra.size()));
    u16(central, 0);
    u16(central, 0);
    u16(central, 0);
    u32(central, e.attributes);
    u32(central, offset);
    central.insert(central.end(), e.name.begin(), e.name.end());
    central.insert(central.end(), extra.begin(), extra.end());
  }
  const Bytes last(central.begin() + static_cast<long>(lastRecord), central.end());
  for (int i = 0; i < repeatLast; ++i) central.insert(central.end(), last.begin(), last.end());
  const size_t records = entries.size() + static_cast<size_t>(repeatLast);
  const uint32_t at = static_cast<uint32_t>(out.size());
  out.insert(out.end(), central.begin(), central.end());
  u32(out, 0x06054b50);
  u16(out, 0);
  u16(out, 0);
  u16(out, static_cast<uint16_t>(records));
  u16(out, static_cast<uint16_t>(records));
  u32(out, static_cast<uint32_t>(central.size()));
  u32(out, at);
  u16(out, 0);
  return out;
}

void ExtractSeeds() {
  const Bytes text = pe_test::Bytes("Tarvolin setup payload\r\n");
  const Bytes many(3000, 'x');
  auto entry = [](std::string name, Bytes data, bool deflate, uint32_t attributes = 0x20,
                  uint16_t flags = 0) {
    return RawEntry{std::move(name), std::move(data), deflate, attributes, flags};
  };
  Put("extract", "tree",
      HandMadeZip({entry("bin\\", {}, false, 0x10), entry("bin\\a.dll", text, true),
                   entry("bin/sub/b.txt", many, true), entry("empty\\", {}, false, 0x10),
                   entry("\xca\xb9\xd3\xc3\\\xce\xc4.txt", text, false)}));
  Put("extract", "dotdot",
      HandMadeZip({entry("..\\escape.txt", text, false), entry("a\\..\\..\\b.txt", text, true)}));
  Put("extract", "absolute",
      HandMadeZip({entry("\\abs.txt", text, false), entry("/abs2.txt", text, false),
                   entry("C:\\drive.txt", text, false), entry("C:rel.txt", text, false)}));
  Put("extract", "trail-5c",
      HandMadeZip({entry("\x81\\..\\x.txt", text, false), entry("\x95\\\\.txt", text, true)}));
  Put("extract", "encrypted", HandMadeZip({entry("secret.txt", text, false, 0x20, 1)}));
  Put("extract", "long-name",
      HandMadeZip({entry(std::string(300, 'n'), text, false), entry("ok.txt", text, false)}));
  Put("extract", "folder-file-clash",
      HandMadeZip({entry("x", text, false), entry("x\\y.txt", text, false),
                   entry("d\\", {}, false, 0x10), entry("d", text, false)}));
  Bytes bad = HandMadeZip({entry("crc.txt", many, true)});
  bad[40] ^= 0x55;  // inside the deflated data
  Put("extract", "corrupt-data", bad);
  Bytes cut = HandMadeZip({entry("cut.txt", many, true), entry("next.txt", text, false)});
  cut.resize(cut.size() - 30);
  Put("extract", "truncated", cut);
  RawEntry bzip2 = entry("packed.bz2", many, false);
  bzip2.method = 12;
  RawEntry lzma = entry("packed.lzma", text, true);
  lzma.method = 14;
  Put("extract", "other-methods", HandMadeZip({entry("ok.txt", text, false), bzip2, lzma}));
  Put("extract", "devices",
      HandMadeZip({entry("CON", text, false), entry("a\\nul.txt", text, true),
                   entry("COM1 .log", text, false), entry("LPT9...\\", {}, false, 0x10),
                   entry("Aux.tar.gz", text, false), entry("CONSOLE.txt", text, false)}));
  RawEntry big = entry("big.bin", many, true);
  big.zip64Excess = 1ull << 32;
  RawEntry exact = entry("exact.bin", many, false);
  exact.zip64Excess = 0;
  Put("extract", "zip64", HandMadeZip({exact, big}));
  // UTF-8 flagged: 文件/说明.txt, an emoji, a fraction slash that is "/" only by best fit.
  Put("extract", "utf8-names",
      HandMadeZip(
          {entry("\xE6\x96\x87\xE4\xBB\xB6/\xE8\xAF\xB4\xE6\x98\x8E.txt", text, true, 0x20, 0x800),
           entry("\xF0\x9F\x98\x80.txt", text, false, 0x20, 0x800),
           entry("a\xE2\x81\x84..\xE2\x81\x84"
                 "evil.txt",
                 text, false, 0x20, 0x800),
           entry("\xFF\xFE", text, false, 0x20, 0x800)}));
  Put("extract", "shared-data",
      HandMadeZip({entry("ok.txt", text, false), entry("zeros.bin", Bytes(60000, 0), true)}, 40));
  // Names that reach the links the target lays out.
  Put("extract", "through-links",
      HandMadeZip({entry("link\\x.txt", text, false), entry("LINK2\\", {}, false, 0x10),
                   entry("Link2\\sub\\y.txt", text, true), entry("flink", text, false),
                   entry("FLINK", text, false)}));

  // Archives of our own archiver, from a small tree in the scratch folder.
  const std::string tree = fuzz_scratch::Folder() + "/Main";
  mkdir(tree.c_str(), 0755);
  mkdir((tree + "/sub").c_str(), 0755);
  mkdir((tree + "/sub/empty").c_str(), 0755);
  fuzz_scratch::WriteFile(tree + "/readme.txt", text.data(), text.size());
  fuzz_scratch::WriteFile(tree + "/sub/data.bin", many.data(), many.size());
  if (CZipper::ZipFolderContents(tree.c_str(), false)) {
    Bytes zip;
    if (ReadNative(fuzz_scratch::Folder() + "/Main.zip", zip)) {
      Put("extract", "czipper", zip);
      zip.push_back(1);  // the last byte picks flattening
      Put("extract", "czipper-flat", zip);
    }
  }
}

// ---- paths ----

void PathSeeds() {
  const char* const paths[] = {"..\\..\\..\\setup_pkg\\output\\",
                               "C:\\w\\Main.zip",
                               "\\\\server\\share\\a\\b",
                               "\\rooted\\x",
                               "C:",
                               "C:\\",
                               "a\\b\\c.d.e",
                               "lib.old\\",
                               "  \t",
                               "x\\\\y",
                               "\xd6\xd0\\\xce\xc4\\",
                               "\x81\\\\z",
                               "\x95\\",
                               ".\\a\\..\\..\\b\\.",
                               "/mixed/sep\\",
                               "name.",
                               "a:b:\\c",
                               "\xfe",
                               "..\\Main\\",
                               "C:\\dir\\sub\\..\\..\\..\\x",
                               "trailing\\ \\  "};
  int i = 0;
  for (const char* p : paths) {
    std::string seed = p;
    seed.push_back('\0');
    seed += (i % 3 == 0) ? "\\" : (i % 3 == 1) ? ":\\" : "\xce\xc4";
    Put("paths", "path" + std::to_string(i++), seed);
  }
}

// Streams of stored, fixed and dynamic blocks, flushed and not, from zlib and libdeflate.
void FinalBlockSeeds() {
  std::string text;
  for (int i = 0; i < 300; ++i) text += "setup " + std::to_string(i * 7919 % 1000) + " folder\r\n";
  const std::string inputs[] = {"", "a", text, std::string(5000, 'z')};
  const int strategies[] = {Z_DEFAULT_STRATEGY, Z_FIXED, Z_HUFFMAN_ONLY, Z_RLE};
  int n = 0;
  for (const std::string& in : inputs) {
    for (int level : {0, 6}) {
      for (int strategy : strategies) {
        const size_t half = std::max<size_t>(in.size() / 2, 1);
        Put("final_block", "zlib" + std::to_string(n++),
            engine_test::Zlib(in, level, strategy, half, Z_SYNC_FLUSH));
      }
    }
    for (int level : {1, 6, 12})
      Put("final_block", "libdeflate" + std::to_string(n++), engine_test::Libdeflate(in, level));
  }
  // Past 32 KiB of output within their first bytes, and long enough after that for a walk
  // that looks ahead.
  const std::string longer = std::string(40000, '\0') + engine_test::Text(15000, 3);
  Put("final_block", "long-libdeflate", engine_test::Libdeflate(longer, 6));
  Put("final_block", "long-zlib-fixed", engine_test::Zlib(longer, 6, Z_FIXED, 777, Z_BLOCK));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: make_seeds <fixtures folder> <examples folder> <output folder>\n");
    return 2;
  }
  output = argv[3];
  mkdir(output.c_str(), 0755);
  PeSeeds(argv[1]);
  VersionSeeds(argv[1]);
  PackingSeeds(argv[2]);
  XmlHandlerSeeds(argv[2]);
  ExtractSeeds();
  PathSeeds();
  FinalBlockSeeds();
  return 0;
}
