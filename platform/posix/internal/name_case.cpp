// Upper- and lower-casing through the C.UTF-8 locale of glibc, which carries Unicode's case tables;
// ASCII only when that locale is missing.
#include "platform/posix/internal/name_case.h"

#include <locale.h>
#include <wctype.h>

#include "platform/posix/internal/code_page.h"

namespace posix {

namespace {

locale_t UnicodeLocale() {
  static locale_t loc = [] {
    locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    if (l == static_cast<locale_t>(nullptr))
      l = newlocale(LC_CTYPE_MASK, "C.utf8", static_cast<locale_t>(nullptr));
    return l;
  }();
  return loc;
}

}  // namespace

void UpperInPlace(std::u16string& text) {
  locale_t loc = UnicodeLocale();
  for (char16_t& c : text) {
    if (c < 0x80) {
      if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 0x20);
    } else if (loc != static_cast<locale_t>(nullptr) && (c < 0xD800 || c > 0xDFFF)) {
      wint_t u = towupper_l(static_cast<wint_t>(c), loc);
      if (u < 0x10000) c = static_cast<char16_t>(u);
    }
  }
}

void LowerInPlace(std::u16string& text) {
  locale_t loc = UnicodeLocale();
  for (char16_t& c : text) {
    if (c < 0x80) {
      if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 0x20);
    } else if (loc != static_cast<locale_t>(nullptr) && (c < 0xD800 || c > 0xDFFF)) {
      wint_t l = towlower_l(static_cast<wint_t>(c), loc);
      if (l < 0x10000) c = static_cast<char16_t>(l);
    }
  }
}

std::u16string UpperKey(const std::string& utf8Name) {
  std::u16string key;
  if (IsAscii(utf8Name.data(), utf8Name.size())) {
    // Most names: no conversion and no case table needed.
    key.resize(utf8Name.size());
    for (size_t i = 0; i < utf8Name.size(); ++i) {
      char c = utf8Name[i];
      key[i] = static_cast<char16_t>(c >= 'a' && c <= 'z' ? c - 0x20 : c);
    }
    return key;
  }
  Utf8ToUtf16(utf8Name.data(), utf8Name.size(), key, false);
  UpperInPlace(key);
  return key;
}

}  // namespace posix
