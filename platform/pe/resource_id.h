// The key of a resource directory entry: an integer id or a UTF-16 name. The order is the
// one Windows keeps in a resource directory and searches by bisection: named entries first,
// compared case-insensitively on upper-cased UTF-16 (the loader matches names that way),
// then ids ascending. Names that differ only in case are one key, as the loader sees them.
#pragma once

#include <cstdint>
#include <string>

namespace pe {

class ResourceId {
 public:
  ResourceId() = default;
  static ResourceId Number(uint16_t id) {
    ResourceId r;
    r.isNumber_ = true;
    r.number_ = id;
    return r;
  }
  static ResourceId Name(std::u16string name) {
    ResourceId r;
    r.isNumber_ = false;
    r.name_ = std::move(name);
    return r;
  }
  // ASCII text as a name; handy for types such as "ZIPRES".
  static ResourceId AsciiName(const std::string& text);

  bool isNumber() const { return isNumber_; }
  uint16_t number() const { return number_; }
  const std::u16string& name() const { return name_; }
  // For people: the number in decimal, or the name with non-ASCII units as \uXXXX.
  std::string ToString() const;

 private:
  bool isNumber_ = true;
  uint16_t number_ = 0;
  std::u16string name_;
};

// Negative, zero or positive, in directory order.
int CompareResourceIds(const ResourceId& a, const ResourceId& b);
inline bool operator==(const ResourceId& a, const ResourceId& b) {
  return CompareResourceIds(a, b) == 0;
}
struct ResourceIdOrder {
  bool operator()(const ResourceId& a, const ResourceId& b) const {
    return CompareResourceIds(a, b) < 0;
  }
};

}  // namespace pe
