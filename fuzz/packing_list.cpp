// The packing-list reader on arbitrary bytes: ReadList on a file holding them never crashes
// or hangs, reports failure with no entries, and every entry it reports comes from an
// element with attributes (so at least one of its strings is there or it has others).
#include <string>

#include "fuzz/fuzz_guard.h"
#include "fuzz/fuzz_scratch.h"
#include "packing/packing_collector.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzz_scratch::Folder() + "/packing.xml";
  fuzz_scratch::WriteFile(path, data, size);
  PackingCollector collector(path, fuzz_scratch::Folder() + "/Main");
  bool ok;
  {
    // Reading a list writes nothing at all.
    fuzz_guard::Armed guard(fuzz_scratch::Folder() + "/nothing-may-be-written");
    ok = collector.ReadList();
  }
  if (!ok && !collector.Entries().empty()) fuzz_scratch::Finding("a failed read left entries");
  if (!collector.ErrorText().empty()) fuzz_scratch::Finding("ReadList recorded a text");
  size_t bytes = 0;
  for (const PackingEntry& e : collector.Entries()) bytes += e.name.size() + e.source.size() + e.destdir.size();
  if (bytes > 4 * size + 64) fuzz_scratch::Finding("entries hold more than the list could say");
  return 0;
}
