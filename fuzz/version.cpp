// The version-block walker and the stamping, on arbitrary blocks: every node the walker
// hands out lies inside its parent and the walk ends; a stamp either changes nothing or
// changes exactly the fixed version numbers and the two strings; and StampVersion on a
// stub carrying the block either leaves the file as it was or leaves a version resource
// that the version service reads back as exactly the stamped block.
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_guard.h"
#include "fuzz/fuzz_scratch.h"
#include "platform/pe/pe_test_image.h"
#include "platform/pe/version_block.h"
#include "platform/win32.h"
#include "stub/stamp_version.h"
#include "stub/stamp_version_block.h"
#include "stub/version_fields.h"
#include "stub/version_numbers.h"
#include "stub/version_readback_test.h"

namespace {

using fuzz_scratch::Finding;

// Walks every node below `node`; returns the number of nodes seen.
size_t Walk(const pe::VersionBlock& block, const pe::VersionNode& node, int depth) {
  if (!(node.start <= node.key && node.key <= node.value && node.value <= node.children &&
        node.children <= node.end)) {
    Finding("node offsets out of order");
  }
  if (node.value + node.valueBytes > node.end) Finding("value past its node");
  if (depth > 20000) Finding("walk deeper than the block can nest");
  size_t count = 1;
  pe::VersionNode child;
  size_t last = node.children;
  for (bool more = block.FirstChild(node, &child); more;
       more = block.NextChild(node, child, &child)) {
    if (child.start < last || child.end > node.end || child.end <= child.start) {
      Finding("child outside its parent or not moving forward");
    }
    last = child.end;
    count += Walk(block, child, depth + 1);
  }
  return count;
}

std::string VersionText(const uint8_t* data, size_t size) {
  static const char* const kTexts[] = {
      "2.3.0.1",     "1.2",         "",           "65537.1.2.3", "-1",
      "10.20.30.40", "2.3.0.15-rc", "1.0.0.1000", "\xd6\xd0",    "4294967296.99999999999.1"};
  const uint8_t control = size > 0 ? data[size - 1] : 0;
  const size_t pick = control % 16;
  if (pick < sizeof kTexts / sizeof kTexts[0]) return kTexts[pick];
  std::string text;
  for (size_t i = size > 16 ? size - 16 : 0; i + 1 < size; ++i) {
    if (data[i] >= 0x20 && data[i] < 0x7F) text.push_back(static_cast<char>(data[i]));
  }
  return text;
}

// What may change in a stamp: the four version fields and the two strings' units.
void CheckStamp(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after,
                const pe::VersionBlock& view, const std::string& text) {
  std::vector<bool> may(before.size(), false);
  size_t fixed = 0;
  if (FixedPartOffset(view, &fixed)) {
    for (size_t i = fixed + 8; i < fixed + 24; ++i) may[i] = true;
  }
  VersionTranslation translation;
  if (!FirstTranslation(view, &translation)) Finding("stamped without a translation");
  for (const char* name : {"FileVersion", "ProductVersion"}) {
    VersionString s;
    if (!FindVersionString(view, translation, name, &s)) Finding("stamped without a string");
    if (text.size() + 1 > s.units) Finding("stamped a text that does not fit");
    for (size_t i = s.value; i < s.value + 2 * (text.size() + 1); ++i) may[i] = true;
  }
  for (size_t i = 0; i < before.size(); ++i) {
    if (before[i] != after[i] && !may[i]) Finding("stamp changed a byte outside its fields");
  }
  const pe::VersionBlock again(after.data(), after.size());
  if (!again.valid() || again.length() != view.length()) Finding("stamp broke the block");
  for (const char* name : {"FileVersion", "ProductVersion"}) {
    VersionString s;
    if (!FindVersionString(again, translation, name, &s)) Finding("string lost by the stamp");
    std::u16string got = ReadVersionString(again, s);
    if (got != std::u16string(text.begin(), text.end())) Finding("string not stamped");
  }
  size_t fixedAfter = 0;
  if (FixedPartOffset(again, &fixedAfter)) {
    const VersionNumbers numbers = ReadVersionNumbers(text.c_str());
    if (again.Dword(fixedAfter + 8) != numbers.high() ||
        again.Dword(fixedAfter + 12) != numbers.low() ||
        again.Dword(fixedAfter + 16) != numbers.high() ||
        again.Dword(fixedAfter + 20) != numbers.low()) {
      Finding("fixed version numbers not stamped");
    }
  }
}

// A small stub image carrying the block as its version resource, beside other resources.
std::vector<uint8_t> StubWith(const std::vector<uint8_t>& block, uint16_t language) {
  pe_test::ImageSpec spec = pe_test::SampleSpec();
  spec.resources.Set(pe::ResourceId::Number(16), pe::ResourceId::Number(1), 2052,
                     pe_test::Leaf(std::string(block.begin(), block.end())));
  if (language != 2052) {
    spec.resources.Remove(pe::ResourceId::Number(16), pe::ResourceId::Number(1), 2052);
    pe::ResourceLeaf leaf;
    leaf.data = pe::ByteRange::Own(block);
    spec.resources.Set(pe::ResourceId::Number(16), pe::ResourceId::Number(1), language, leaf);
  }
  return pe_test::BuildImage(spec);
}

void QueryValues(std::vector<uint8_t>& block) {
  const pe::VersionBlock view(block.data(), block.size());
  // The query trusts the block's own length, as on Windows: only self-consistent blocks.
  if (!view.valid() || view.length() > block.size()) return;
  for (const char* path :
       {"\\", "\\VarFileInfo\\Translation", "\\StringFileInfo\\080404b0\\FileVersion",
        "\\StringFileInfo\\080404B0\\ProductVersion", "\\StringFileInfo", "\\\\VarFileInfo\\\\"}) {
    LPVOID value = nullptr;
    UINT length = 0;
    if (VerQueryValueA(block.data(), path, &value, &length) && value != nullptr && length > 0) {
      volatile uint8_t sink = static_cast<const uint8_t*>(value)[length - 1];
      (void)sink;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65535) return 0;  // a version resource's root counts its length in 16 bits
  const std::vector<uint8_t> input(data, data + size);
  const pe::VersionBlock view(input.data(), input.size());
  if (view.valid()) {
    if (view.length() > input.size()) Finding("block longer than its bytes");
    Walk(view, view.root(), 0);
  }
  pe::VersionNode node;
  for (const char* path : {"\\", "\\StringFileInfo", "\\VarFileInfo\\Translation", "\\\\x\\",
                           "StringFileInfo\\040904B0\\FileVersion"}) {
    if (view.Find(path, &node) && node.end > input.size()) Finding("found node past the block");
  }

  const std::string text = VersionText(data, size);
  std::vector<uint8_t> stamped = input;
  uint16_t language = 0;
  const bool ok = StampVersionBlock(stamped.data(), stamped.size(), text.c_str(), &language);
  if (!ok && stamped != input) Finding("a refused stamp changed the block");
  if (ok) CheckStamp(input, stamped, view, text);

  // The same block through the stub file, the version service and the resource update.
  if (!view.valid()) return 0;
  const std::vector<uint8_t> block(input.begin(), input.begin() + view.length());
  std::vector<uint8_t> expected = block;
  const bool blockStamps =
      StampVersionBlock(expected.data(), expected.size(), text.c_str(), &language);
  const uint16_t stored = (size % 3 == 0) ? 0 : 2052;
  const std::vector<uint8_t> stub = StubWith(block, stored);
  const std::string path = fuzz_scratch::Folder() + "/stub.exe";
  fuzz_scratch::WriteFile(path, stub.data(), stub.size());
  bool result;
  {
    fuzz_guard::Armed guard(fuzz_scratch::Folder());
    result = StampVersion(path.c_str(), text.c_str());
  }
  std::vector<uint8_t> now;
  if (!fuzz_scratch::ReadFile(path, now)) Finding("stub gone after stamping");
  if (!blockStamps) {
    if (result) Finding("StampVersion succeeded where the block cannot be stamped");
    if (now != stub) Finding("a refused stamp changed the stub");
  } else if (result) {
    std::vector<uint8_t> read = version_test::ServiceBlock(path);
    if (read.empty()) Finding("stamped stub has no readable version");
    if (read != expected) Finding("the version service reads another block than the stamped one");
    QueryValues(read);
    pe::Image image;
    std::string error;
    if (!pe::ParseImage(now.data(), now.size(), image, error))
      Finding("stamped stub does not parse");
  }
  remove(path.c_str());
  return 0;
}
