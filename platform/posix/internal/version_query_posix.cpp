// VerQueryValueA over a 32-bit VS_VERSIONINFO block, and the side store of its ANSI copies.
// The block's extent is its root's length: the only bound the call has, as on Windows.
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/posix/internal/layer_errors.h"
#include "platform/posix/internal/version_strings_posix.h"
#include "platform/posix/win32_kernel.h"
#include "platform/posix/win32_version.h"

namespace {

struct Node {
  size_t start = 0;
  size_t end = 0;
  uint16_t valueLength = 0;
  uint16_t type = 0;
  size_t key = 0;  // first key unit
  size_t keyUnits = 0;
  size_t value = 0;
  size_t children = 0;
};

class Block {
 public:
  explicit Block(const uint8_t* data) : data_(data) {}

  uint16_t Word(size_t at) const { return static_cast<uint16_t>(data_[at] | (data_[at + 1] << 8)); }

  // The node at `at`, which must lie in [at, limit).
  bool Read(size_t at, size_t limit, Node& n) const {
    if (at > limit || limit - at < 6) return false;
    const size_t length = Word(at);
    if (length < 6 || length > limit - at) return false;
    n.start = at;
    n.end = at + length;
    n.valueLength = Word(at + 2);
    n.type = Word(at + 4);
    n.key = at + 6;
    size_t p = n.key;
    while (p + 2 <= n.end && Word(p) != 0) p += 2;
    if (p + 2 > n.end) return false;
    n.keyUnits = (p - n.key) / 2;
    n.value = Align(p + 2) < n.end ? Align(p + 2) : n.end;
    const size_t bytes = n.type == 1 ? 2u * n.valueLength : n.valueLength;
    n.children = Align(n.value + bytes) < n.end ? Align(n.value + bytes) : n.end;
    return true;
  }

  bool KeyIs(const Node& n, const std::u16string& key) const {
    if (n.keyUnits != key.size()) return false;
    for (size_t i = 0; i < key.size(); ++i) {
      if (Fold(Word(n.key + 2 * i)) != Fold(key[i])) return false;
    }
    return true;
  }

  bool Child(const Node& parent, const std::u16string& key, Node& found) const {
    Node n;
    for (size_t at = parent.children; at < parent.end && Read(at, parent.end, n); at = Align(n.end)) {
      if (KeyIs(n, key)) {
        found = n;
        return true;
      }
    }
    return false;
  }

 private:
  static size_t Align(size_t v) { return (v + 3) & ~static_cast<size_t>(3); }
  static char16_t Fold(char16_t c) { return (c >= u'A' && c <= u'Z') ? c - u'A' + u'a' : c; }

  const uint8_t* data_;
};

bool Widen(const char* ansi, std::u16string& wide) {
  const int units = MultiByteToWideChar(CP_ACP, 0, ansi, -1, nullptr, 0);
  if (units <= 0) return false;
  wide.assign(static_cast<size_t>(units), u'\0');
  MultiByteToWideChar(CP_ACP, 0, ansi, -1, &wide[0], units);
  wide.pop_back();  // the converted terminator
  return true;
}

// The text value's recorded units (cut at the node's end) in GBK.
std::string TextValue(const Block& block, const Node& n) {
  size_t units = n.valueLength;
  if (units > (n.end - n.value) / 2) units = (n.end - n.value) / 2;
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
std::map<std::pair<const uint8_t*, size_t>, std::vector<char>> store;

}  // namespace

namespace posix {

char* StoreVersionString(const void* block, size_t offset, const std::string& text) {
  std::lock_guard<std::mutex> hold(storeLock);
  std::vector<char>& buffer = store[std::make_pair(static_cast<const uint8_t*>(block), offset)];
  if (buffer.size() < text.size() + 1) buffer.resize(text.size() + 1);
  memcpy(buffer.data(), text.data(), text.size());
  buffer[text.size()] = '\0';
  return buffer.data();
}

void ForgetVersionStrings(const void* data, size_t size) {
  std::lock_guard<std::mutex> hold(storeLock);
  const uint8_t* first = static_cast<const uint8_t*>(data);
  auto from = store.lower_bound(std::make_pair(first, size_t{0}));
  auto to = from;
  while (to != store.end() && to->first.first < first + size) ++to;
  store.erase(from, to);
}

}  // namespace posix

BOOL VerQueryValueA(LPCVOID pBlock, LPCSTR lpSubBlock, LPVOID* lplpBuffer, PUINT puLen) {
  if (puLen) *puLen = 0;
  if (!pBlock || !lpSubBlock || !lplpBuffer) return posix::Fail(ERROR_INVALID_PARAMETER);
  const uint8_t* data = static_cast<const uint8_t*>(pBlock);
  const Block block(data);
  Node node;
  // The 32-bit format: the root's key is UTF-16 "VS_VERSION_INFO".
  if (!block.Read(0, block.Word(0), node) || !block.KeyIs(node, u"VS_VERSION_INFO")) {
    return posix::Fail(ERROR_RESOURCE_DATA_NOT_FOUND);
  }
  std::u16string path;
  if (!Widen(lpSubBlock, path)) return posix::Fail(ERROR_INVALID_PARAMETER);
  size_t at = 0;
  while (at < path.size()) {
    if (path[at] == u'\\') {
      ++at;
      continue;
    }
    size_t stop = path.find(u'\\', at);
    if (stop == std::u16string::npos) stop = path.size();
    if (!block.Child(node, path.substr(at, stop - at), node)) {
      return posix::Fail(ERROR_RESOURCE_TYPE_NOT_FOUND);
    }
    at = stop;
  }
  if (node.type == 1) {
    const std::string text = TextValue(block, node);
    *lplpBuffer = posix::StoreVersionString(pBlock, node.value, text);
    if (puLen) *puLen = static_cast<UINT>(text.size());
    return TRUE;
  }
  *lplpBuffer = const_cast<uint8_t*>(data + node.value);
  if (puLen) *puLen = static_cast<UINT>(node.valueLength < node.end - node.value ? node.valueLength
                                                                                 : node.end - node.value);
  return TRUE;
}
