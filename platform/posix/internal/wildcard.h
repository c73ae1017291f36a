// Inside the POSIX layer: Windows wildcards for FindFirstFileA, on upper-cased UTF-16
// names. As Windows reads a search pattern: "*.*" is "*"; "?" matches one character, or
// none before a "." or at the end; a "." followed by "*" or "?" or ending the pattern
// also matches the end of the name ("a.*" finds "a"); a "*" followed by "." stops at the
// name's last "." ("*." finds the names without one). A name that is not a valid 8.3
// name also matches through the short name Windows volumes give it (the first six
// characters, "~1", and the first three of the extension), so "*.txt" finds "a.txtx" as
// it does on Windows and Wine; the short name itself is not handed out.
#pragma once

#include <string>

namespace posix {

// pattern and name both upper-cased.
bool MatchesWildcard(const std::u16string& pattern, const std::u16string& name);

inline bool HasWildcard(const std::string& pattern) {
  return pattern.find_first_of("*?") != std::string::npos;
}

}  // namespace posix
