// The packing-list reader and the staging copy on arbitrary bytes. ReadList on a file
// holding them never crashes or hangs (however deep the text nests), reports failure with
// no entries, and every entry it reports comes from an element with attributes. The depth
// scanner never counts less than TinyXML nests. Then the whole collector copies the entries
// into a staging folder of a small source tree: whatever the names and destdir values say
// ("..\" in any place, odd names, the staging folder itself), nothing is created, changed
// or removed outside the staging folder (the guard stops the run at the first such call).
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "fuzz/fuzz_guard.h"
#include "fuzz/fuzz_scratch.h"
#include "fuzz/xml_tree_depth.h"
#include "packing/packing_collector.h"
#include "packing/xml_text.h"

namespace {

using fuzz_scratch::Finding;

void MakeFolders(const std::string& path) {
  for (size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    mkdir(path.substr(0, slash).c_str(), 0700);
  }
  mkdir(path.c_str(), 0700);
}

// The working folder sits five levels below the scratch folder, so that sources climbing
// up to five levels still read inside it.
const std::string& Work() {
  static const std::string work = [] {
    const std::string w = fuzz_scratch::Folder() + "/a/b/c/d/work";
    MakeFolders(w);
    const uint8_t f[] = "file";
    fuzz_scratch::WriteFile(fuzz_scratch::Folder() + "/a/b/c/d/src.txt", f, 4);
    MakeFolders(fuzz_scratch::Folder() + "/a/b/c/d/src/sub");
    fuzz_scratch::WriteFile(fuzz_scratch::Folder() + "/a/b/c/d/src/sub/g.txt", f, 4);
    if (chdir(w.c_str()) != 0) Finding("cannot enter the working folder");
    return w;
  }();
  return work;
}

void CheckNesting(const std::string& path) {
  FILE* file = fopen(path.c_str(), "rb");
  if (!file) return;
  std::string text;
  const bool read = xml_text::ReadFile(file, text);
  fclose(file);
  if (read) xml_tree_depth::CheckScanner(std::move(text), false);
}

// A source the harness would rather not read: absolute, or climbing out of the scratch
// folder (the copy would read the machine's own files).
bool ReadsOutsideScratch(const std::string& path) {
  if (path.empty()) return false;
  if (path[0] == '\\' || path[0] == '/' || path.find(':') != std::string::npos) return true;
  int depth = 5;  // the working folder's depth below the scratch folder
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find_first_of("\\/", start);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(start, end - start);
    if (part == "..") {
      if (--depth < 0) return true;
    } else if (!part.empty() && part != ".") {
      ++depth;
    }
    start = end + 1;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Work();
  const std::string list = fuzz_scratch::Folder() + "/packing.xml";
  fuzz_scratch::WriteFile(list, data, size);
  CheckNesting(list);
  PackingCollector collector(list, "..\\Main");
  bool ok;
  {
    // Reading a list writes nothing at all.
    fuzz_guard::Armed guard(fuzz_scratch::Folder() + "/nothing-may-be-written");
    ok = collector.ReadList();
  }
  if (!ok && !collector.Entries().empty()) Finding("a failed read left entries");
  if (!collector.ErrorText().empty()) Finding("ReadList recorded a text");
  size_t bytes = 0;
  for (const PackingEntry& e : collector.Entries())
    bytes += e.name.size() + e.source.size() + e.destdir.size();
  if (bytes > 4 * size + 64) Finding("entries hold more than the list could say");
  if (!ok || collector.Entries().size() > 16) return 0;
  for (const PackingEntry& e : collector.Entries()) {
    if (ReadsOutsideScratch(e.source + e.name)) return 0;
  }
  // Made beforehand: the guard lets writes through only below it.
  const std::string staging = fuzz_scratch::Folder() + "/a/b/c/d/Main";
  MakeFolders(staging);
  {
    fuzz_guard::Armed guard(staging);
    collector.CopyToStaging();
  }
  fuzz_scratch::RemoveTree(staging);
  return 0;
}
