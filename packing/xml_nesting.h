// How deep TinyXML would recurse on a text, found without recursing. TinyXML parses every
// element by a recursive call (and frees the tree the same way), so a document of a few
// ten thousand nested elements overflows the stack. The scanner follows TinyXML's own
// reading rules closely enough never to count less than the parser would nest: character
// entities, quoted values, comments, CDATA, declarations and, in UTF-8 mode, the characters
// whose lead byte swallows the bytes after it. Where it cannot follow (an encoding
// declaration written with entities), it answers "too deep".
#pragma once

namespace xml_nesting {

// Nesting far above any real document: a packing list is three levels deep.
constexpr int kMaxDepth = 256;

// The deepest element nesting (an element at the top is 1, one inside it 2) of `text`
// (NUL-terminated, followed by at least 4 more zero bytes, as the parser is given it), or limit + 1
// as soon as it is more than `limit` or cannot be told. `utf8` says that the parser is told the
// text is UTF-8; otherwise it detects the encoding from a BOM or the first declaration, as TinyXML
// does.
int NestingDepth(const char* text, bool utf8, int limit = kMaxDepth);

}  // namespace xml_nesting
