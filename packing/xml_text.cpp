#include "packing/xml_text.h"

#include "packing/xml_nesting.h"

namespace xml_text {

bool ReadFile(FILE* file, std::string& text) {
  if (fseek(file, 0, SEEK_SET) != 0) return false;
  std::string raw;
  char chunk[65536];
  size_t got = 0;
  while ((got = fread(chunk, 1, sizeof chunk, file)) > 0) raw.append(chunk, got);
  if (ferror(file) || raw.empty()) return false;
  text.clear();
  text.reserve(raw.size());
  for (size_t i = 0; i < raw.size() && raw[i] != '\0'; ++i) {
    if (raw[i] == '\r') {
      text.push_back('\n');
      if (i + 1 < raw.size() && raw[i + 1] == '\n') ++i;
    } else {
      text.push_back(raw[i]);
    }
  }
  return true;
}

bool Parse(std::string text, TiXmlEncoding encoding, TiXmlDocument& document) {
  const size_t end = text.find('\0');
  if (end != std::string::npos) text.resize(end);
  text.append(16, '\0');
  const bool utf8 = encoding == TIXML_ENCODING_UTF8;
  if (xml_nesting::NestingDepth(text.c_str(), utf8) > xml_nesting::kMaxDepth) return false;
  document.Parse(text.c_str(), nullptr, encoding);
  return true;
}

}  // namespace xml_text
