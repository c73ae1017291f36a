#include "platform/posix/internal/wildcard.h"

#include <vector>

namespace posix {

namespace {

enum Token : char16_t { kStar = 0xF001, kDosStar, kDosQm, kDosDot };

std::u16string Translate(const std::u16string& pattern) {
  if (pattern == u"*.*") return u"*";
  std::u16string out;
  for (size_t i = 0; i < pattern.size(); ++i) {
    char16_t c = pattern[i];
    char16_t next = i + 1 < pattern.size() ? pattern[i + 1] : 0;
    if (c == u'?') {
      out.push_back(kDosQm);
    } else if (c == u'*') {
      out.push_back(next == u'.' ? kDosStar : kStar);
    } else if (c == u'.' && (next == u'*' || next == u'?' || next == 0)) {
      out.push_back(kDosDot);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

class Matcher {
 public:
  Matcher(const std::u16string& p, const std::u16string& n)
      : p_(p), n_(n), lastDot_(n.rfind(u'.')), seen_((p.size() + 1) * (n.size() + 1), false) {}

  bool Match(size_t pi, size_t ni) {
    // Each (pi, ni) is tried at most once: stars cannot make this exponential.
    size_t key = pi * (n_.size() + 1) + ni;
    if (seen_[key]) return false;
    seen_[key] = true;
    if (pi == p_.size()) return ni == n_.size();
    char16_t c = p_[pi];
    bool atEnd = ni == n_.size();
    switch (c) {
      case kStar:
        for (size_t k = ni; k <= n_.size(); ++k)
          if (Match(pi + 1, k)) return true;
        return false;
      case kDosStar: {
        size_t limit = lastDot_ == std::u16string::npos || lastDot_ < ni ? n_.size() : lastDot_;
        for (size_t k = ni; k <= limit; ++k)
          if (Match(pi + 1, k)) return true;
        return false;
      }
      case kDosQm:
        if (atEnd || n_[ni] == u'.') return Match(pi + 1, ni);
        return Match(pi + 1, ni + 1);
      case kDosDot:
        if (atEnd) return Match(pi + 1, ni);
        return n_[ni] == u'.' && Match(pi + 1, ni + 1);
      default:
        return !atEnd && n_[ni] == c && Match(pi + 1, ni + 1);
    }
  }

 private:
  const std::u16string& p_;
  const std::u16string& n_;
  size_t lastDot_;
  std::vector<bool> seen_;
};

}  // namespace

namespace {

bool ShortNameCharacter(char16_t c) {
  return c > u' ' && c != u'.' && c != u'"' && c != u'*' && c != u'/' && c != u':' && c != u'<' &&
         c != u'>' && c != u'?' && c != u'\\' && c != u'|';
}

bool ReplacedInShortName(char16_t c) {
  return c == u'+' || c == u',' || c == u';' || c == u'=' || c == u'[' || c == u']';
}

bool IsShortName(const std::u16string& name) {
  size_t dot = name.find(u'.');
  if (name.empty() || dot == 0) return false;
  std::u16string base = name.substr(0, dot);
  std::u16string ext = dot == std::u16string::npos ? std::u16string() : name.substr(dot + 1);
  if (base.size() > 8 || ext.size() > 3 || ext.find(u'.') != std::u16string::npos) return false;
  if (dot != std::u16string::npos && ext.empty()) return false;
  for (char16_t c : name)
    if (c != u'.' && (!ShortNameCharacter(c) || ReplacedInShortName(c))) return false;
  return true;
}

std::u16string Clean(const std::u16string& part, size_t limit) {
  std::u16string out;
  for (char16_t c : part) {
    if (out.size() == limit) break;
    if (!ShortNameCharacter(c)) continue;
    out.push_back(ReplacedInShortName(c) ? u'_' : c);
  }
  return out;
}

// The short name of a name that is not 8.3, empty for one that is.
std::u16string ShortNameOf(const std::u16string& name) {
  if (IsShortName(name)) return std::u16string();
  size_t dot = name.rfind(u'.');
  std::u16string base =
      Clean(dot == std::u16string::npos || dot == 0 ? name : name.substr(0, dot), 6);
  std::u16string ext =
      dot == std::u16string::npos || dot == 0 ? std::u16string() : Clean(name.substr(dot + 1), 3);
  std::u16string out = base + u"~1";
  if (!ext.empty()) out += u"." + ext;
  return out;
}

}  // namespace

bool MatchesWildcard(const std::u16string& pattern, const std::u16string& name) {
  std::u16string p = Translate(pattern);
  if (p == u"*") return true;
  if (Matcher(p, name).Match(0, 0)) return true;
  if (name == u"." || name == u"..") return false;
  std::u16string shortName = ShortNameOf(name);
  return !shortName.empty() && Matcher(p, shortName).Match(0, 0);
}

}  // namespace posix
