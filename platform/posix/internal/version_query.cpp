// VerQueryValueA over a 32-bit VS_VERSIONINFO block, and the side store of its ANSI copies.
// The block's extent is its root's length: the only bound the call has, as on Windows.
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/pe/version_block.h"
#include "platform/posix/internal/version_strings.h"
#include "platform/posix/native.h"
#include "platform/posix/win32_kernel.h"
#include "platform/posix/win32_version.h"

namespace {

// Converts in two passes, the first with no output just to get the unit count. The length -1
// includes the terminator, so an empty string counts 1 unit and ends as an empty `wide`, not as a
// failure.
bool Widen(const char* ansi, std::u16string& wide) {
  const int units = MultiByteToWideChar(CP_ACP, 0, ansi, -1, nullptr, 0);
  if (units <= 0) return false;
  wide.assign(static_cast<size_t>(units), u'\0');
  MultiByteToWideChar(CP_ACP, 0, ansi, -1, &wide[0], units);
  wide.pop_back();  // the converted terminator
  return true;
}

// The text value's recorded units (cut at the node's end) in GBK.
std::string TextValue(const pe::VersionBlock& block, const pe::VersionNode& n) {
  // Whole UTF-16 units only: an odd last byte is dropped, so 7 bytes give 3 units.
  const size_t units = n.valueBytes / 2;
  std::u16string wide;
  for (size_t i = 0; i < units; ++i) wide.push_back(block.Word(n.value + 2 * i));
  if (wide.empty()) return std::string();
  const int bytes = WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()),
                                        nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return std::string();
  std::string ansi(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), &ansi[0], bytes,
                      nullptr, nullptr);
  return ansi;
}

std::mutex storeLock;
// Keyed by block address, then value offset, so the entries of one block lie side by side. Map
// nodes do not move, so a buffer handed out survives the adding of others.
std::map<std::pair<const uint8_t*, size_t>, std::vector<char>> store;

}  // namespace

namespace posix {

char* StoreVersionString(const void* block, size_t offset, const std::string& text) {
  std::lock_guard<std::mutex> hold(storeLock);
  std::vector<char>& buffer = store[std::make_pair(static_cast<const uint8_t*>(block), offset)];
  // The buffer never shrinks, but growth may move it, and then the pointer returned earlier for
  // this key is dead.
  if (buffer.size() < text.size() + 1) buffer.resize(text.size() + 1);
  memcpy(buffer.data(), text.data(), text.size());
  buffer[text.size()] = '\0';
  return buffer.data();
}

void ForgetVersionStrings(const void* data, size_t size) {
  std::lock_guard<std::mutex> hold(storeLock);
  const uint8_t* first = static_cast<const uint8_t*>(data);
  // Offset 0 is the lowest key an address can have, so no entry of a block at `first` is missed.
  auto from = store.lower_bound(std::make_pair(first, size_t{0}));
  auto to = from;
  while (to != store.end() && to->first.first < first + size) ++to;
  store.erase(from, to);
}

}  // namespace posix

BOOL VerQueryValueA(LPCVOID pBlock, LPCSTR lpSubBlock, LPVOID* lplpBuffer, PUINT puLen) {
  if (puLen) *puLen = 0;
  if (!pBlock || !lpSubBlock || !lplpBuffer) return posix::Fail(ERROR_INVALID_PARAMETER);
  // The first two bytes are read before anything is checked, as the little-endian root length:
  // 0x5C 0x03 gives 0x035C, 860 bytes. The caller's buffer must hold that many.
  const uint8_t* data = static_cast<const uint8_t*>(pBlock);
  // The 32-bit format: the root's key is UTF-16 "VS_VERSION_INFO", in either letter case.
  const pe::VersionBlock block(data, static_cast<size_t>(data[0] | (data[1] << 8)));
  static const char16_t kRootKey[] = u"VS_VERSION_INFO";
  if (!block.hasRoot() ||
      !block.KeyIs(block.root(), kRootKey, sizeof kRootKey / sizeof kRootKey[0] - 1)) {
    return posix::Fail(ERROR_RESOURCE_DATA_NOT_FOUND);
  }
  std::u16string path;
  if (!Widen(lpSubBlock, path)) return posix::Fail(ERROR_INVALID_PARAMETER);
  pe::VersionNode node;
  if (!block.Find(path, &node)) return posix::Fail(ERROR_RESOURCE_TYPE_NOT_FOUND);
  // Type 1 is text, answered with a converted copy from the store. Any other value is answered
  // with a pointer into the caller's block, valid only as long as that block.
  if (node.type == 1) {
    const std::string text = TextValue(block, node);
    *lplpBuffer = posix::StoreVersionString(pBlock, node.value, text);
    if (puLen) *puLen = static_cast<UINT>(text.size());
    return TRUE;
  }
  *lplpBuffer = const_cast<uint8_t*>(data + node.value);
  if (puLen) *puLen = static_cast<UINT>(node.valueBytes);
  return TRUE;
}
