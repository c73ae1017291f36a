// XML documents are read and parsed here, not by TinyXML's own file loading, for two
// reasons. TinyXML steps over a UTF-8 character by the length its lead byte announces, so
// a lead byte at the very end of a text carries it past the terminator: the text is parsed
// from a buffer whose zero bytes at the end stop any such step (a character is at most 4
// bytes). And it recurses once per nesting level: a text nested deeper than
// xml_nesting::kMaxDepth is refused before the parser sees it.
#pragma once

#include <stdio.h>

#include <string>

#include <tinyxml.h>

namespace xml_text {

// The whole file as TinyXML's file loading sees it: CR LF and a lone CR become LF, and the
// text ends at the first NUL byte. False when the file cannot be read or is empty.
bool ReadFile(FILE* file, std::string& text);

// Parses `text` into `document` with the given encoding (TIXML_DEFAULT_ENCODING detects
// it from a BOM or the declaration). False, with nothing parsed, when the text is nested
// too deep; otherwise true, and document.Error() tells whether it parsed.
bool Parse(std::string text, TiXmlEncoding encoding, TiXmlDocument& document);

}  // namespace xml_text
