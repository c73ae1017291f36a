// The two rules for a path's final "\" that every folder operation applies first.
#include "fsutil/folder_tree.h"
#include "platform/base/dbcs_text.h"

namespace {

bool IsWhiteSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Cuts trailing white space. The scan runs from the start by whole characters, so a
// trail byte is never mistaken for white space.
void TrimTrailingWhiteSpace(std::string& path) {
  size_t keep = 0;
  const char* text = path.c_str();
  for (size_t i = 0; i < path.size();) {
    size_t n = dbcs::CharLength(text + i);
    if (n == 2 || !IsWhiteSpace(text[i])) keep = i + n;
    i += n;
  }
  path.resize(keep);
}

// True when the last "\" character of the path is its last character.
bool EndsWithBackslash(const std::string& path) {
  const char* last = dbcs::FindLastChar(path.c_str(), '\\');
  return last != nullptr && last + 1 == path.c_str() + path.size();
}

}  // namespace

void AddTrailingBackslash(std::string& path) {
  TrimTrailingWhiteSpace(path);
  if (!path.empty() && !EndsWithBackslash(path)) path += '\\';
}

void RemoveTrailingBackslash(std::string& path) {
  TrimTrailingWhiteSpace(path);
  if (EndsWithBackslash(path)) path.pop_back();
}
