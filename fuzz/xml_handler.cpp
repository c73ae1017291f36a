// The XML handler binding on arbitrary bytes, through both of its loading calls. ParseXmlText
// is handed the bytes and their terminator at the very end of a readable page, with an
// inaccessible page after it: TinyXML comes from the system (not instrumented), so a step of
// its parser past the terminator shows as a segmentation fault. LoadXmlFile reads the bytes
// from a file. Neither crashes, hangs or writes anything; a refused text reports nothing and
// leaves the version alone; every child handler is deleted once its subtree is walked; what
// is reported comes from the text; and where the two calls see the same text (no CR, which
// only file loading folds), a text that ParseXmlText accepts is walked by LoadXmlFile alike.
// A text nested deeper than the limit is refused by both, unwalked. The depth scanner never
// counts less than TinyXML nests in UTF-8 mode.
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_guard.h"
#include "fuzz/fuzz_scratch.h"
#include "fuzz/xml_tree_depth.h"
#include "packing/xml_handler.h"
#include "packing/xml_nesting.h"

namespace {

using fuzz_scratch::Finding;

struct Report {
  std::vector<std::string> log;
  size_t bytes = 0;
  int created = 0;
  int deleted = 0;
};

// Logs every value and question; hands a handler of its own to children whose name starts
// with an odd byte, so that both ways of walking a child are taken.
class Recorder : public XmlHandler {
 public:
  explicit Recorder(Report& walk) : walk(walk) {}
  ~Recorder() override { ++walk.deleted; }

  void OnValue(std::string element, std::string attribute, std::string value) override {
    walk.bytes += attribute.size() + value.size();
    walk.log.push_back(element + '\x01' + attribute + '\x01' + value);
  }
  XmlHandler* CreateChild(std::string name) override {
    walk.log.push_back("child " + name);
    if (name.empty() || (static_cast<unsigned char>(name[0]) & 1) == 0) return nullptr;
    ++walk.created;
    return new Recorder(walk);
  }

 private:
  Report& walk;
};

// `size` bytes and a terminator ending exactly where an inaccessible page begins.
class FencedText {
 public:
  FencedText(const uint8_t* data, size_t size) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    length = ((size + 1 + page - 1) / page + 1) * page;
    void* mapped =
        mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) Finding("cannot map the text");
    base = static_cast<char*>(mapped);
    if (mprotect(base + length - page, page, PROT_NONE) != 0) Finding("cannot fence the text");
    text = base + length - page - (size + 1);
    memcpy(text, data, size);
    text[size] = '\0';
  }
  ~FencedText() { munmap(base, length); }
  FencedText(const FencedText&) = delete;
  FencedText& operator=(const FencedText&) = delete;

  const char* c_str() const { return text; }

 private:
  char* base = nullptr;
  size_t length = 0;
  char* text = nullptr;
};

void CheckWalk(const Report& walk, size_t size, const char* call) {
  // The top handler itself is deleted too, at the end of its scope.
  if (walk.deleted != walk.created + 1)
    Finding(std::string(call) + ": a child handler was not deleted");
  // Every attribute and text is reported once, and no entity expands to more bytes than
  // it is written with; the element's name is left out, as it comes with each attribute.
  if (walk.bytes > size) Finding(std::string(call) + ": reported more than the text holds");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzz_scratch::Folder() + "/document.xml";
  fuzz_scratch::WriteFile(path, data, size);
  const FencedText text(data, size);

  Report parsed, loaded;
  bool parseOk, loadOk;
  std::string version;
  {
    fuzz_guard::Armed guard(fuzz_scratch::Folder() + "/nothing-may-be-written");
    Recorder byText(parsed);
    byText.version = "unset";
    parseOk = byText.ParseXmlText(text.c_str());
    version = byText.version;
    Recorder byFile(loaded);
    loadOk = byFile.LoadXmlFile(path.c_str());
    if (byFile.version != "") Finding("LoadXmlFile set the version");
  }
  CheckWalk(parsed, size, "ParseXmlText");
  CheckWalk(loaded, size, "LoadXmlFile");
  if (!parseOk && (!parsed.log.empty() || version != "unset")) {
    Finding("a refused text reported something or changed the version");
  }
  if (parseOk && parsed.log.empty()) Finding("an accepted text reported no version attribute");
  const bool sameText = memchr(data, '\r', size) == nullptr;
  if (sameText && parseOk && (!loadOk || loaded.log != parsed.log)) {
    Finding("LoadXmlFile walked a text differently from ParseXmlText");
  }
  std::string padded(text.c_str());
  padded.append(16, '\0');
  if (sameText && xml_nesting::NestingDepth(padded.c_str(), true) > xml_nesting::kMaxDepth &&
      (parseOk || loadOk || !parsed.log.empty() || !loaded.log.empty())) {
    Finding("a text nested too deep was walked");
  }
  xml_tree_depth::CheckScanner(std::string(text.c_str()), true);
  return 0;
}
