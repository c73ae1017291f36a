#include "platform/pe/resource_id.h"

#include <cstdio>

namespace pe {

namespace {

// Upper case of one UTF-16 unit, for the scripts resource names are written in: ASCII,
// Latin-1, Greek and Cyrillic. Other units compare as they are.
char16_t UpperUnit(char16_t c) {
  if (c >= u'a' && c <= u'z') return static_cast<char16_t>(c - 0x20);
  if (c < 0xE0) return c;
  if (c <= 0xFE) return c == 0xF7 ? c : static_cast<char16_t>(c - 0x20);
  if (c == 0xFF) return 0x178;
  if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return static_cast<char16_t>(c - 0x20);
  if (c >= 0x430 && c <= 0x44F) return static_cast<char16_t>(c - 0x20);
  if (c >= 0x450 && c <= 0x45F) return static_cast<char16_t>(c - 0x50);
  return c;
}

}  // namespace

ResourceId ResourceId::AsciiName(const std::string& text) {
  std::u16string name;
  for (unsigned char c : text) name.push_back(c);
  return Name(std::move(name));
}

std::string ResourceId::ToString() const {
  if (isNumber_) return std::to_string(number_);
  std::string out;
  for (char16_t c : name_) {
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out.push_back(static_cast<char>(c));
    } else {
      char buffer[8];
      snprintf(buffer, sizeof buffer, "\\u%04X", static_cast<unsigned>(c));
      out += buffer;
    }
  }
  return out;
}

int CompareResourceIds(const ResourceId& a, const ResourceId& b) {
  if (a.isNumber() != b.isNumber()) return a.isNumber() ? 1 : -1;
  if (a.isNumber()) return static_cast<int>(a.number()) - static_cast<int>(b.number());
  const std::u16string& x = a.name();
  const std::u16string& y = b.name();
  size_t n = x.size() < y.size() ? x.size() : y.size();
  for (size_t i = 0; i < n; ++i) {
    char16_t ux = UpperUnit(x[i]);
    char16_t uy = UpperUnit(y[i]);
    if (ux != uy) return ux < uy ? -1 : 1;
  }
  if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
  return 0;
}

}  // namespace pe
