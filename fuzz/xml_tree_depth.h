// The nesting of the tree TinyXML built from a text, measured without recursing, and the
// check that the depth scanner (packing/xml_nesting.h) never counts less than that: the
// scanner is what stands between a deep text and the parser's recursion.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <tinyxml.h>

#include "fuzz/fuzz_scratch.h"
#include "packing/xml_nesting.h"

namespace xml_tree_depth {

// The deepest element of the tree below `top` (an element at the top is 1).
inline int TreeDepth(const TiXmlNode* top) {
  int deepest = 0;
  std::vector<std::pair<const TiXmlNode*, int>> stack{{top, 0}};
  while (!stack.empty()) {
    const TiXmlNode* node = stack.back().first;
    const int depth = stack.back().second;
    stack.pop_back();
    if (node->ToElement() && depth > deepest) deepest = depth;
    for (const TiXmlNode* child = node->FirstChild(); child; child = child->NextSibling()) {
      stack.push_back({child, depth + 1});
    }
  }
  return deepest;
}

// Scans `text` as the parser will be given it (zero bytes after its end) and, when the
// scanner lets it through, parses it and compares; a scanner that counted less is a finding.
inline void CheckScanner(std::string text, bool utf8) {
  text.append(16, '\0');
  const int scanned = xml_nesting::NestingDepth(text.c_str(), utf8);
  if (scanned > xml_nesting::kMaxDepth) return;  // refused: never parsed
  TiXmlDocument document;
  document.Parse(text.c_str(), nullptr, utf8 ? TIXML_ENCODING_UTF8 : TIXML_DEFAULT_ENCODING);
  if (TreeDepth(&document) > scanned) {
    fuzz_scratch::Finding("the scanner counted less than the parser nested");
  }
}

}  // namespace xml_tree_depth
