#include "packing/xml_nesting.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <string>
#include <utility>
#include <vector>

namespace {

std::string Padded(const std::string& text) { return text + std::string(16, '\0'); }

int Scanned(const std::string& text, bool utf8, int limit = xml_nesting::kMaxDepth) {
  return xml_nesting::NestingDepth(Padded(text).c_str(), utf8, limit);
}

// How deep the parser really nested: the depth of the elements it built, which it keeps
// also when it stops at an error.
int Parsed(const std::string& text, bool utf8, bool* failed = nullptr) {
  TiXmlDocument document;
  document.Parse(Padded(text).c_str(), nullptr,
                 utf8 ? TIXML_ENCODING_UTF8 : TIXML_DEFAULT_ENCODING);
  if (failed) *failed = document.Error();
  int deepest = 0;
  std::vector<std::pair<const TiXmlNode*, int>> stack{{&document, 0}};
  while (!stack.empty()) {
    auto [node, depth] = stack.back();
    stack.pop_back();
    if (node->ToElement() && depth > deepest) deepest = depth;
    for (const TiXmlNode* child = node->FirstChild(); child; child = child->NextSibling()) {
      stack.push_back({child, node->ToElement() || node == &document ? depth + 1 : depth});
    }
  }
  return deepest;
}

std::string Nested(int levels, const std::string& inner = "") {
  std::string text;
  for (int i = 0; i < levels; ++i) text += "<e>";
  text += inner;
  for (int i = 0; i < levels; ++i) text += "</e>";
  return text;
}

struct DepthCase {
  const char* label;
  std::string text;
  bool utf8;
};

// Texts where a scanner that does not read as the parser reads would count closings the
// parser never sees (and so let a deep text through), or miss where the parser stops.
std::vector<DepthCase> Cases() {
  const std::string deep3 = "<b><c><d/></c></b>";
  return {
      {"packing list", "<?xml version=\"1.0\"?><P><FileList><file name=\"a\"/></FileList></P>",
       false},
      {"self-closed siblings stay at one level", "<r><a/><a/><a x='1'/><a /></r>", false},
      {"nested", Nested(40), false},
      {"closings inside a quoted value", "<a v=\"</a></a>/>\">" + deep3 + "</a>", false},
      {"closings inside a comment", "<a><!-- </a></a> -->" + deep3 + "</a>", false},
      {"closings inside CDATA", "<a><![CDATA[</a></a>]]>" + deep3 + "</a>", false},
      {"closings hidden in a hex reference", "<a>&#x</a></a>x1;" + deep3 + "</a>", false},
      {"closings hidden in a decimal reference", "<a>&#</a></a>#12;" + deep3 + "</a>", false},
      {"a quote hidden in a reference", "<a v=\"&#x\"x1;\">" + deep3 + "</a>", false},
      {"a UTF-8 lead byte swallows the quote", "<a v=\"\xE4\xB8\"/>" + deep3 + "\" ></a>", true},
      {"a UTF-8 lead byte swallows a <", "<a>\xE4\xB8<b></a>" + deep3 + "</a>", true},
      {"the same bytes read as single bytes", "<a v=\"\xE4\xB8\"/>" + deep3 + "\" ></a>", false},
      {"a declaration without encoding switches to UTF-8",
       "<?xml version=\"1.0\"?><a v=\"\xE4\xB8\"/>" + deep3 + "\" ></a>", false},
      {"a declaration of another encoding stays single-byte",
       "<?xml version=\"1.0\" encoding=\"GBK\"?><a v=\"\xE4\xB8\"/>" + deep3 + "\" ></a>", false},
      {"a BOM switches to UTF-8", "\xEF\xBB\xBF<a v=\"\xE4\xB8\"/>" + deep3 + "\" ></a>", false},
      {"a declaration inside an element", "<a><?xml v=\"</a>\"?>" + deep3 + "</a>", false},
      {"unknown markup", "<a><!DOCTYPE x><?pi </a>?>" + deep3 + "</a>", false},
      {"end tag with space and a mark", "<a><b></b ></a \xEF\xBB\xBF>", true},
      {"a stop in an unquoted value", "<a v=x\"y>" + deep3 + "</a>", false},
      {"a stop at a bad end tag", "<a><b></c>" + deep3 + "</a>", false},
      {"a stop at the end of the text", "<a><b><c>", false},
      {"a stop after a lone <", "<a><b><", false},
  };
}

// Exactly as deep where the parser reads the whole text; where it stops at an error, the
// scanner may read on (and count more), never less.
TEST(XmlNesting, NeverCountsLessThanTheParserNests) {
  for (const DepthCase& c : Cases()) {
    bool failed = false;
    const int parsed = Parsed(c.text, c.utf8, &failed);
    const int scanned = Scanned(c.text, c.utf8);
    if (failed) {
      EXPECT_GE(scanned, parsed) << c.label;
    } else {
      EXPECT_EQ(scanned, parsed) << c.label;
    }
  }
}

TEST(XmlNesting, CountsWellFormedTextsExactly) {
  EXPECT_EQ(Scanned("", false), 0);
  EXPECT_EQ(Scanned("<a/>", false), 1);
  EXPECT_EQ(Scanned("<a></a>", false), 1);
  EXPECT_EQ(Scanned("<P><FileList><file name=\"a\"/></FileList></P>", false), 3);
  EXPECT_EQ(Scanned(Nested(256), false), 256);
  EXPECT_EQ(Scanned("<a>&#x</a></a>x1;<b><c><d></d></c></b></a>", false), 4);
}

TEST(XmlNesting, AnswersTooDeepPastTheLimitAndWhenItCannotTell) {
  EXPECT_EQ(Scanned(Nested(257), false), xml_nesting::kMaxDepth + 1);
  EXPECT_EQ(Scanned(Nested(100000), true), xml_nesting::kMaxDepth + 1);
  EXPECT_EQ(Scanned(Nested(11), false, 10), 11);
  // Unclosed levels count too: the parser recurses into them before it finds the end.
  EXPECT_EQ(Scanned(std::string(300 * 3, ' ').replace(0, 0, Nested(300).substr(0, 900)), false),
            xml_nesting::kMaxDepth + 1);
  EXPECT_EQ(Scanned("<?xml version=\"1.0\" encoding=\"UTF&#45;8\"?><a/>", false),
            xml_nesting::kMaxDepth + 1);
}

}  // namespace
