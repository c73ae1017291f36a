// The PE reader, a resource update and the layout, on arbitrary images: laid out in memory
// and checked rule by rule (pe_roundtrip.h), and the same update made through the resource
// update services on a file, which must give exactly those bytes, or fail and leave the
// file as it was.
#include <cstring>

#include "fuzz/fuzz_guard.h"
#include "fuzz/fuzz_scratch.h"
#include "fuzz/pe_roundtrip.h"
#include "platform/services/resource_update.h"
#include "platform/win32.h"

namespace {

using fuzz_scratch::Finding;

// The operation of pe_roundtrip::Apply through the services; false when it has no form
// there (the fallback removal of some other leaf).
bool UpdateFile(const std::string& path, const uint8_t* data, size_t size, bool& committed) {
  const uint8_t control = size > 0 ? data[size - 1] : 0;
  const int operation = control % 5;
  const size_t length = (static_cast<size_t>(control) * 37u) % 3000u;
  ResourceUpdate update;
  committed = false;
  if (!update.Open(path.c_str(), operation == 4)) return true;
  std::vector<uint8_t> payload =
      pe_roundtrip::Payload(operation == 2 ? (length | 4u) : length, control);
  // An empty payload still has a pointer: an absent one would be refused.
  payload.reserve(1);
  const DWORD payloadSize = static_cast<DWORD>(payload.size());
  bool ok = true;
  switch (operation) {
    case 0:
      ok = update.Set("ZIPRES", MAKEINTRESOURCE(109), 2052, payload.data(), payloadSize);
      break;
    case 1: {
      pe::Image image;
      pe::ResourceTree tree;
      std::string error;
      pe::ParseImage(data, size, image, error);
      pe::ReadResourceTree(image, data, size, nullptr, tree, error);
      if (tree.Find(pe::ResourceId::AsciiName("ZIPRES"), pe::ResourceId::Number(109), 2052) ==
          nullptr) {
        return false;  // discarded as it goes
      }
      ok = update.Remove("ZIPRES", MAKEINTRESOURCE(109), 2052);
      break;
    }
    case 2:
      ok = update.Set(RT_VERSION, MAKEINTRESOURCE(1), 0x0804, payload.data(), payloadSize);
      break;
    case 3:
      // "中文" in code page 936, as the ANSI services receive it.
      ok = update.Set("\xd6\xd0\xce\xc4", "NAMED", 1033, payload.data(), payloadSize);
      break;
    default:
      break;
  }
  if (!ok) Finding("the update refused a valid change");
  committed = update.Commit();
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  pe_roundtrip::Outcome outcome = pe_roundtrip::Run(data, size);
  if (!outcome.problem.empty()) Finding("layout: " + outcome.problem);

  const std::string path = fuzz_scratch::Folder() + "/image.exe";
  fuzz_scratch::WriteFile(path, data, size);
  bool committed = false;
  bool done;
  {
    fuzz_guard::Armed guard(fuzz_scratch::Folder());
    done = UpdateFile(path, data, size, committed);
  }
  std::vector<uint8_t> now;
  if (!fuzz_scratch::ReadFile(path, now)) Finding("the updated file is gone");
  if (done) {
    if (committed != outcome.laidOut) {
      Finding(committed ? "the services committed what the layout refused"
                        : "the services refused what the layout accepted");
    }
    const std::vector<uint8_t> want =
        committed ? outcome.output : std::vector<uint8_t>(data, data + size);
    if (now != want)
      Finding(committed ? "the file differs from the layout" : "a refused update changed the file");
  } else if (now != std::vector<uint8_t>(data, data + size)) {
    Finding("a discarded update changed the file");
  }
  remove(path.c_str());
  return 0;
}
