// CapitalizeWords: "MY DISK" -> "My Disk", "c:\data" -> "C:\Data".
#include <cstring>
#include <vector>

#include "fsutil/drive_queries.h"
#include "platform/base/dbcs_text.h"

void CapitalizeWords(std::string& text) {
  // Lowered as whole characters by the rules of the ANSI code page.
  std::vector<unsigned char> lowered(text.c_str(), text.c_str() + text.size() + 1);
  if (_mbslwr_s(lowered.data(), lowered.size()) != 0) {
    lowered.assign(text.c_str(), text.c_str() + text.size() + 1);
  }
  const char* source = reinterpret_cast<const char*>(lowered.data());
  const size_t length = strlen(source);
  std::string result;
  result.reserve(length);
  // A word starts after a space or a "\", and at the very start. A double-byte character
  // is copied as it is (upper-casing its lead byte alone means nothing), and its trail
  // byte never counts as a "\".
  bool wordStart = true;
  for (size_t i = 0; i < length;) {
    if (dbcs::CharLength(source + i) == 2) {
      result.append(source + i, 2);
      wordStart = false;
      i += 2;
      continue;
    }
    unsigned char one[2] = {static_cast<unsigned char>(source[i]), 0};
    if (wordStart) _mbsupr_s(one, sizeof one);
    result += static_cast<char>(one[0]);
    wordStart = one[0] == ' ' || one[0] == '\\';
    ++i;
  }
  text = result;
}
