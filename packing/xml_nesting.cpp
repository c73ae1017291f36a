#include "packing/xml_nesting.h"

#include <string.h>

#include <string>

namespace xml_nesting {
namespace {

using Byte = unsigned char;

// The C locale's classes, as the parser sees them in this program (it sets no locale).
bool IsSpace(Byte c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool IsLetter(Byte c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(Byte c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(Byte c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Every byte from 127 up counts as a letter: the parser's generous rule for non-ASCII names.
bool IsNameStart(Byte c) { return c >= 127 || IsLetter(c) || c == '_'; }
bool IsNameByte(Byte c) {
  return c >= 127 || IsLetter(c) || IsDigit(c) || c == '_' || c == '-' || c == '.' || c == ':';
}

bool StartsWith(const Byte* p, const char* prefix) {
  return strncmp(reinterpret_cast<const char*>(p), prefix, strlen(prefix)) == 0;
}

bool StartsWithIgnoringCase(const Byte* p, const char* prefix) {
  for (; *prefix; ++p, ++prefix) {
    Byte c = *p;
    if (c >= 'A' && c <= 'Z') c = static_cast<Byte>(c - 'A' + 'a');
    if (c != static_cast<Byte>(*prefix)) return false;
  }
  return true;
}

// How many bytes the parser takes as one character in UTF-8 mode, by the lead byte alone.
int Utf8Length(Byte lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 1;
}

enum class Encoding { kUndecided, kSingleByte, kUtf8 };

// Walks the text the way the parser reads it, with a counter in place of its recursion.
// `p` becomes null where the parser stops with an error: nothing after that is parsed, so
// nothing after it can nest.
class Scanner {
 public:
  Scanner(const char* text, bool utf8, int limit)
      : p(reinterpret_cast<const Byte*>(text)),
        encoding(utf8 ? Encoding::kUtf8 : Encoding::kUndecided),
        limit(limit) {}

  int Run() {
    if (!*p) return 0;
    if (encoding == Encoding::kUndecided && StartsWith(p, "\xEF\xBB\xBF")) {
      encoding = Encoding::kUtf8;
    }
    SkipSpace();
    while (p && *p == '<' && !Refused()) {
      const bool declaration = StartsWithIgnoringCase(p, "<?xml");
      const bool decides = declaration && encoding == Encoding::kUndecided;
      if (decides) declaredEncoding.clear();
      Node();
      if (decides) DecideEncoding();
      SkipSpace();
    }
    return Refused() ? limit + 1 : deepest;
  }

 private:
  bool Refused() const { return unsure || deepest > limit; }
  bool Utf8() const { return encoding == Encoding::kUtf8; }
  void Stop() { p = nullptr; }

  // The parser's white-space skip: it fails at the end of the text, and in UTF-8 mode it
  // also steps over byte order marks (and two other three-byte marks) wherever they are.
  void SkipSpace() {
    if (!p) return;
    if (!*p) return Stop();
    for (;;) {
      if (Utf8() && (StartsWith(p, "\xEF\xBB\xBF") || StartsWith(p, "\xEF\xBF\xBE") ||
                     StartsWith(p, "\xEF\xBF\xBF"))) {
        p += 3;
      } else if (IsSpace(*p)) {
        ++p;
      } else {
        return;
      }
    }
  }

  // One character of a text or a value. A numeric character reference reaches to the next
  // ";" and is taken whole when only digits lie between it and the last "#" or "x" before
  // that ";", whatever else came first: so "&#x<\"x1;" hides the "<" and the quote.
  void Char() {
    const int length = Utf8() ? Utf8Length(*p) : 1;
    if (length > 1) {
      p += length;  // may step over the terminator: the text ends in several zero bytes
      return;
    }
    if (*p != '&') {
      ++p;
      return;
    }
    if (p[1] == '#' && p[2]) {
      const bool hex = p[2] == 'x';
      if (hex && !p[3]) return Stop();
      const char* semicolon = strchr(reinterpret_cast<const char*>(p) + (hex ? 3 : 2), ';');
      if (!semicolon) return Stop();
      const Byte* end = reinterpret_cast<const Byte*>(semicolon);
      for (const Byte* q = end - 1; *q != (hex ? 'x' : '#'); --q) {
        if (!(hex ? IsHexDigit(*q) : IsDigit(*q))) return Stop();
      }
      p = end + 1;
      return;
    }
    for (const char* named : {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;"}) {
      if (StartsWith(p, named)) {
        p += strlen(named);
        return;
      }
    }
    ++p;
  }

  // Text up to the next "<", which must be followed by something.
  void Text() {
    SkipSpace();
    while (p && *p && *p != '<') {
      if (IsSpace(*p)) {
        ++p;
      } else {
        Char();
      }
    }
    if (!p || !*p || !p[1]) Stop();
  }

  void Name() {
    if (!p || !IsNameStart(*p)) return Stop();
    while (IsNameByte(*p)) ++p;
  }

  // name = value, the value quoted with ' or ", or bare up to a space, "/" or ">".
  void Attribute(std::string* value) {
    SkipSpace();
    Name();
    SkipSpace();
    if (!p || *p != '=') return Stop();
    ++p;
    SkipSpace();
    if (!p) return;
    const Byte* start = p;
    if (*p == '\'' || *p == '"') {
      const Byte quote = *p++;
      start = p;
      while (p && *p && *p != quote) Char();
      if (!p || !*p) return Stop();
      if (value) value->assign(start, p);
      ++p;
      if (!*p) Stop();
      return;
    }
    while (*p && !IsSpace(*p) && *p != '/' && *p != '>') {
      if (*p == '\'' || *p == '"') return Stop();
      ++p;
    }
    if (value) value->assign(start, p);
  }

  // At "<": the kind of node follows from what comes next, as the parser tells them apart.
  void Node() {
    if (StartsWithIgnoringCase(p, "<?xml")) return Declaration();
    if (StartsWith(p, "<!--")) return SkipPast(4, "-->");
    if (StartsWith(p, "<![CDATA[")) return Cdata();
    if (StartsWith(p, "<!")) return Unknown();
    if (IsNameStart(p[1])) return Element();
    Unknown();
  }

  void SkipPast(size_t opening, const char* closing) {
    p += opening;
    while (*p && !StartsWith(p, closing)) ++p;
    if (*p) p += strlen(closing);
  }

  void Cdata() {
    p += 9;
    while (*p && !StartsWith(p, "]]>")) ++p;
    if (!*p) return Stop();
    p += 3;
    if (!*p) Stop();
  }

  void Unknown() {
    ++p;
    while (*p && *p != '>') ++p;
    if (*p) ++p;
  }

  void Declaration() {
    p += 5;
    while (p && *p) {
      if (*p == '>') {
        ++p;
        return;
      }
      SkipSpace();
      if (!p) return;
      if (StartsWithIgnoringCase(p, "encoding")) {
        Attribute(&declaredEncoding);
      } else if (StartsWithIgnoringCase(p, "version") || StartsWithIgnoringCase(p, "standalone")) {
        Attribute(nullptr);
      } else {
        while (*p && *p != '>' && !IsSpace(*p)) ++p;
      }
    }
    Stop();
  }

  // The first declaration of the document settles the encoding: UTF-8 when it names none
  // or names UTF-8 (the parser compares a prefix, ignoring case), single bytes otherwise.
  void DecideEncoding() {
    if (declaredEncoding.find('&') != std::string::npos) {
      unsure = true;  // the parser decodes it; too odd to follow
      return;
    }
    const Byte* value = reinterpret_cast<const Byte*>(declaredEncoding.c_str());
    encoding = declaredEncoding.empty() || StartsWithIgnoringCase(value, "utf-8") ||
                       StartsWithIgnoringCase(value, "utf8")
                   ? Encoding::kUtf8
                   : Encoding::kSingleByte;
  }

  // An element and everything inside it. Every element is one level of the parser's
  // recursion, and the elements inside one whose start tag ends in ">" one more; its end
  // tag (the parser checks the name) closes it.
  void Element() {
    const int outside = depth;
    if (!StartTag()) return;
    SkipSpace();
    while (p && *p && !Refused()) {
      if (*p != '<') {
        Text();
      } else if (StartsWith(p, "</")) {
        EndTag();
        if (!p) return;
        if (--depth == outside) return;
      } else if (IsNameStart(p[1]) && !StartsWith(p, "<!") && !StartsWithIgnoringCase(p, "<?xml")) {
        if (StartTag()) {
          SkipSpace();
          continue;
        }
      } else {
        Node();
      }
      SkipSpace();
    }
    Stop();
  }

  // True when the tag opened an element (it ends in ">"); false when it closed itself or
  // the parser stops in it.
  bool StartTag() {
    if (depth + 1 > deepest) deepest = depth + 1;
    ++p;
    SkipSpace();
    Name();
    while (p && *p) {
      SkipSpace();
      if (!p) return false;
      if (*p == '/') {
        if (p[1] != '>') {
          Stop();
          return false;
        }
        p += 2;
        return false;
      }
      if (*p == '>') {
        ++p;
        ++depth;
        return true;
      }
      Attribute(nullptr);
    }
    Stop();
    return false;
  }

  void EndTag() {
    p += 2;
    while (IsNameByte(*p)) ++p;
    SkipSpace();
    if (!p || *p != '>') return Stop();
    ++p;
  }

  const Byte* p;
  Encoding encoding;
  const int limit;
  int depth = 0;
  int deepest = 0;
  bool unsure = false;
  std::string declaredEncoding;
};

}  // namespace

int NestingDepth(const char* text, bool utf8, int limit) {
  return Scanner(text, utf8, limit).Run();
}

}  // namespace xml_nesting
