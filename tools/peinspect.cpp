// peinspect: what a PE file holds, read with platform/pe, for people and tests.
//   peinspect list FILE                        one line per resource: type name language size
//   peinspect extract FILE TYPE NAME LANG OUT  one resource's bytes into OUT
//   peinspect version FILE                     the version resources, decoded
//   peinspect layout FILE                      sections, data directories, overlay
//   peinspect embed DATA TYPE TARGET ID        EmbedResource (language 2052), as a run does it
// TYPE and NAME are numbers (integer ids) or names ("ZIPRES"); "#n" is the integer n too.
// Names print as ASCII with \uXXXX for other characters. Text output is UTF-8.
// Exit codes: 0 done, 1 failed (message on stderr), 2 misuse.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/pe/pe_image.h"
#include "platform/pe/resource_tree.h"
#include "platform/pe/version_block.h"
#include "platform/services/last_failure.h"
#include "platform/services/whole_file.h"
#include "platform/win32.h"
#include "stub/embed_resource.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: peinspect list FILE\n"
               "       peinspect extract FILE TYPE NAME LANG OUT\n"
               "       peinspect version FILE\n"
               "       peinspect layout FILE\n"
               "       peinspect embed DATA TYPE TARGET ID\n");
  return 2;
}

int Failed(const std::string& what) {
  std::fprintf(stderr, "peinspect: %s\n", what.c_str());
  return 1;
}

// The buffer is held by shared_ptr because ReadResourceTree takes it in that form, beside the raw
// pointer and size. Load fills all three members in the order they are declared.
struct Loaded {
  std::shared_ptr<std::vector<uint8_t>> bytes = std::make_shared<std::vector<uint8_t>>();
  pe::Image image;
  pe::ResourceTree tree;
};

// On false, error holds the message to print and file may be only partly filled, so callers use it
// only after true.
bool Load(const char* path, Loaded& file, std::string& error) {
  if (!ReadWholeFile(path, *file.bytes)) {
    error = std::string("cannot read ") + path + " (error " + std::to_string(GetLastError()) + ")";
    return false;
  }
  const std::vector<uint8_t>& b = *file.bytes;
  // ParseImage must come first, since ReadResourceTree works from the image it fills; the || skips
  // the second call when the first fails.
  if (!pe::ParseImage(b.data(), b.size(), file.image, error) ||
      !pe::ReadResourceTree(file.image, b.data(), b.size(), file.bytes, file.tree, error)) {
    error = std::string(path) + ": " + error;
    return false;
  }
  return true;
}

// Base 0 lets strtoul choose by prefix: "16" and "0x10" both give 16, and "010" gives 8. The whole
// text must be digits of that base. A number too big for strtoul comes back as ULONG_MAX and fails
// a limit such as 0xFFFF. value may be changed even when the result is false.
bool ParseNumber(const char* text, unsigned long limit, unsigned long& value) {
  // strtoul would turn empty text into 0 with end at the terminator, which would pass the test
  // below.
  if (*text == '\0') return false;
  char* end = nullptr;
  value = std::strtoul(text, &end, 0);
  return *end == '\0' && value <= limit;
}

// "16" and "#16" both become the integer 16. Whatever is no number up to 0xFFFF becomes a name
// with its "#" kept, so "70000" is looked up as a name.
pe::ResourceId ParseId(const char* text) {
  unsigned long n = 0;
  const char* digits = text[0] == '#' ? text + 1 : text;
  if (ParseNumber(digits, 0xFFFF, n)) return pe::ResourceId::Number(static_cast<uint16_t>(n));
  return pe::ResourceId::AsciiName(text);
}

// Walks the tree's three levels, type, name and language; a line stands for one language's leaf.
// An empty tree prints nothing and still counts as success.
int List(const Loaded& file) {
  for (const auto& t : file.tree.types) {
    for (const auto& n : t.second.names) {
      for (const auto& l : n.second.languages) {
        std::printf("%s %s %u %zu\n", t.first.ToString().c_str(), n.first.ToString().c_str(),
                    static_cast<unsigned>(l.first), l.second.data.size());
      }
    }
  }
  return 0;
}

int Extract(const Loaded& file, const char* type, const char* name, const char* language,
            const char* out) {
  unsigned long lang = 0;
  if (!ParseNumber(language, 0xFFFF, lang)) return Usage();
  // The lookup comes before the output is opened, so asking for a missing resource leaves an
  // existing OUT file untouched.
  const pe::ResourceLeaf* leaf =
      file.tree.Find(ParseId(type), ParseId(name), static_cast<uint16_t>(lang));
  if (leaf == nullptr)
    return Failed(std::string("no resource ") + type + " " + name + " " + language);
  FILE* f = nullptr;
  if (fopen_s(&f, out, "wb") != 0 || f == nullptr)
    return Failed(std::string("cannot create ") + out);
  size_t put = std::fwrite(leaf->data.data(), 1, leaf->data.size(), f);
  // fwrite may only have filled the stream's buffer, so a full disk can first show up in fclose.
  // The file is closed before either result is judged, so no path leaves it open.
  bool closed = std::fclose(f) == 0;
  if (put != leaf->data.size() || !closed) return Failed(std::string("cannot write ") + out);
  return 0;
}

// VS_VERSIONINFO blocks: length, value length, type, a NUL-terminated UTF-16 key, the value
// and the children, each 32-bit aligned from the start of the resource.
class VersionPrinter {
 public:
  explicit VersionPrinter(const pe::ByteRange& data) : block_(data.data(), data.size()) {}

  void Print() {
    if (!block_.valid()) {
      std::printf("  not a version block\n");
      return;
    }
    const pe::VersionNode& root = block_.root();
    // The fixed part is 13 dwords, 52 bytes. With a shorter value the array stays zero, the
    // signature test below fails and the "fixed" line is left out.
    uint32_t v[13] = {};
    if (root.valueBytes >= sizeof v) {
      for (int i = 0; i < 13; ++i) v[i] = block_.Dword(root.value + 4 * i);
    }
    if (v[0] == 0xFEEF04BDu) {
      // Each version is two dwords holding two 16-bit parts, high part first: v[2] = 0x00010002
      // and v[3] = 0x00030004 print as 1.2.3.4. The flags v[7] are masked with v[6], which tells
      // which of their bits are valid.
      std::printf("  fixed file=%u.%u.%u.%u product=%u.%u.%u.%u flags=0x%x os=0x%x type=%u\n",
                  v[2] >> 16, v[2] & 0xFFFF, v[3] >> 16, v[3] & 0xFFFF, v[4] >> 16, v[4] & 0xFFFF,
                  v[5] >> 16, v[5] & 0xFFFF, v[7] & v[6], v[8], v[9]);
    }
    ForChildren(root, [this](const pe::VersionNode& part) {
      if (Key(part) == u"StringFileInfo") {
        // Strings lie two levels down: the part holds tables, and a table holds the strings. The
        // table's key is printed with each string, so equal names from different tables can be
        // told apart.
        ForChildren(part, [this](const pe::VersionNode& table) {
          ForChildren(table, [this, &table](const pe::VersionNode& s) {
            std::printf("  string %s %s=%s\n", Utf8(Key(table)).c_str(), Utf8(Key(s)).c_str(),
                        Utf8(Text(s)).c_str());
          });
        });
      } else if (Key(part) == u"VarFileInfo") {
        ForChildren(part, [this](const pe::VersionNode& var) {
          // A value is a row of 16-bit pairs, 4 bytes each. The bound drops an incomplete last
          // pair: 10 bytes give two lines.
          for (size_t i = 0; i + 4 <= var.valueBytes; i += 4) {
            std::printf("  translation %04x %04x\n", block_.Word(var.value + i),
                        block_.Word(var.value + i + 2));
          }
        });
      }
    });
  }

 private:
  // Visits the direct children in order; deeper levels need a nested call. NextChild finds the
  // next sibling from the current child, so child is replaced only after that call. When there is
  // no sibling, child is still overwritten, but the loop ends before visiting it.
  template <typename F>
  void ForChildren(const pe::VersionNode& parent, F&& visit) {
    pe::VersionNode child, next;
    for (bool more = block_.FirstChild(parent, &child); more; child = next) {
      visit(child);
      more = block_.NextChild(parent, child, &next);
    }
  }

  // keyUnits counts 16-bit units while offsets count bytes, hence the factor 2: a 3-unit key at
  // offset 6 is read at 6, 8 and 10.
  std::u16string Key(const pe::VersionNode& node) const {
    std::u16string key;
    for (size_t i = 0; i < node.keyUnits; ++i) key.push_back(block_.Word(node.key + 2 * i));
    return key;
  }

  // valueBytes counts bytes, so an odd last byte is ignored: 7 bytes give at most 3 units. The
  // text ends at the first NUL, or at the end of the value if there is none.
  std::u16string Text(const pe::VersionNode& node) const {
    std::u16string text;
    for (size_t i = 0; i + 2 <= node.valueBytes; i += 2) {
      const char16_t unit = block_.Word(node.value + i);
      if (unit == 0) break;
      text.push_back(unit);
    }
    return text;
  }

  // Keys and texts are printed as UTF-8, whatever the console's code page.
  static std::string Utf8(const std::u16string& s) {
    // WideCharToMultiByte fails for a length of 0, so empty text is answered here.
    if (s.empty()) return std::string();
    const auto* wide = reinterpret_cast<LPCWSTR>(s.data());
    const int units = static_cast<int>(s.size());
    // This first call only measures. As the length is passed explicitly, no terminator is counted
    // or written, and out has exactly the size of the text.
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, units, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return std::string();
    std::string out(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, units, &out[0], bytes, nullptr, nullptr);
    return out;
  }

  pe::VersionBlock block_;
};

int Version(const Loaded& file) {
  // 16 is the Win32 resource type RT_VERSION. A file without one is reported as a failure, exit
  // code 1.
  auto type = file.tree.types.find(pe::ResourceId::Number(16));
  if (type == file.tree.types.end()) return Failed("no version resource");
  for (const auto& n : type->second.names) {
    for (const auto& l : n.second.languages) {
      std::printf("version %s %u\n", n.first.ToString().c_str(), static_cast<unsigned>(l.first));
      VersionPrinter(l.second.data).Print();
    }
  }
  return 0;
}

int Layout(const Loaded& file) {
  const pe::Image& image = file.image;
  std::printf("format %s\n", image.pe32Plus ? "PE32+" : "PE32");
  std::printf("alignment section=0x%x file=0x%x\n", image.sectionAlignment, image.fileAlignment);
  std::printf("size-of-image 0x%x headers 0x%x checksum 0x%08x\n", image.sizeOfImage,
              image.sizeOfHeaders, image.checkSum);
  std::printf("symbols at 0x%x count %u\n", image.pointerToSymbolTable, image.numberOfSymbols);
  for (const pe::Section& s : image.sections) {
    std::printf("section %-8s va=0x%08x vsize=0x%08x raw=0x%08x rawsize=0x%08x flags=0x%08x\n",
                s.name.c_str(), s.virtualAddress, s.virtualSize, s.rawPointer, s.rawSize,
                s.characteristics);
  }
  for (size_t i = 0; i < image.directories.size(); ++i) {
    // Empty slots are skipped but the index still counts them, so the printed number remains the
    // directory's position in the table.
    if (image.directories[i].rva == 0 && image.directories[i].size == 0) continue;
    std::printf("directory %zu rva=0x%08x size=0x%x\n", i, image.directories[i].rva,
                image.directories[i].size);
  }
  // The overlay is what follows the last section's data: with 5000 bytes in the file and section
  // data ending at 4096, it has 904. The subtraction is unsigned and needs sectionDataEnd to be no
  // larger than fileSize.
  std::printf("overlay at 0x%llx size %llu\n",
              static_cast<unsigned long long>(image.sectionDataEnd),
              static_cast<unsigned long long>(image.fileSize - image.sectionDataEnd));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  const std::string command = argv[1];
  if (command == "embed") {
    unsigned long id = 0;
    if (argc != 6 || !ParseNumber(argv[5], 0xFFFF, id)) return Usage();
    if (!EmbedResource(argv[2], argv[3], argv[4], static_cast<WORD>(id), nullptr)) {
      return Failed(std::string("embedding failed: ") + last_failure::Last().detail);
    }
    return 0;
  }
  Loaded file;
  std::string error;
  if (command == "list" && argc == 3)
    return Load(argv[2], file, error) ? List(file) : Failed(error);
  if (command == "version" && argc == 3)
    return Load(argv[2], file, error) ? Version(file) : Failed(error);
  if (command == "layout" && argc == 3)
    return Load(argv[2], file, error) ? Layout(file) : Failed(error);
  if (command == "extract" && argc == 7) {
    return Load(argv[2], file, error) ? Extract(file, argv[3], argv[4], argv[5], argv[6])
                                      : Failed(error);
  }
  return Usage();
}
