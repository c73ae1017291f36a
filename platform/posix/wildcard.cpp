#include "platform/posix/wildcard.h"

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

bool MatchesWildcard(const std::u16string& pattern, const std::u16string& name) {
  std::u16string p = Translate(pattern);
  if (p == u"*") return true;
  return Matcher(p, name).Match(0, 0);
}

}  // namespace posix
