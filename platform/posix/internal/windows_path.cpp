// Windows path reading: the rules of RtlGetFullPathName as Windows applies them to
// drive, rooted, drive-relative, relative and UNC forms.
#include "platform/posix/internal/windows_path.h"

#include "platform/base/dbcs_text.h"
#include "platform/posix/internal/code_page.h"

namespace posix {

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Splits at separators, stepping over double-byte characters.
std::vector<std::string> SplitNames(const char* s, bool& trailing) {
  std::vector<std::string> names;
  std::string current;
  trailing = false;
  bool any = false;
  for (size_t i = 0; s[i] != '\0'; ++i) {
    if (dbcs::CharLength(s + i) == 2) {
      current.push_back(s[i]);
      current.push_back(s[++i]);
      trailing = false;
    } else if (IsSeparator(s[i])) {
      if (!current.empty()) names.push_back(current);
      current.clear();
      trailing = true;
    } else {
      current.push_back(s[i]);
      trailing = false;
    }
    any = true;
  }
  if (!current.empty()) names.push_back(current);
  if (!any) trailing = false;
  return names;
}

// Ends with a single-byte character c (not the trail byte of a double-byte one).
bool EndsWithSingle(const std::string& name, char c) {
  if (name.empty() || name.back() != c) return false;
  size_t i = 0;
  while (i < name.size()) {
    size_t n = (IsGbkLead(static_cast<unsigned char>(name[i])) && i + 1 < name.size()) ? 2 : 1;
    if (i + n == name.size()) return n == 1;
    i += n;
  }
  return false;
}

}  // namespace

void AppendFolded(std::vector<std::string>& base, const std::vector<std::string>& parts) {
  for (const std::string& p : parts) {
    if (p == "..") {
      if (!base.empty() && base.back() != "..") {
        base.pop_back();
        continue;
      }
    }
    base.push_back(p);
  }
}

WindowsPath ParseWindowsPath(const char* path) {
  WindowsPath out;
  const char* rest = path;
  unsigned char first = static_cast<unsigned char>(path[0]);
  bool letter = (first | 0x20) >= 'a' && (first | 0x20) <= 'z';
  if (letter && path[1] == ':') {
    out.drive = static_cast<char>(first & ~0x20);
    rest = path + 2;
    out.root = IsSeparator(*rest) ? WindowsPath::Root::kDrive : WindowsPath::Root::kDriveRelative;
  } else if (IsSeparator(path[0]) && IsSeparator(path[1])) {
    out.root = WindowsPath::Root::kUnc;
    rest = path + 2;
  } else if (IsSeparator(path[0])) {
    out.root = WindowsPath::Root::kRooted;
  }

  bool trailing = false;
  std::vector<std::string> names = SplitNames(rest, trailing);
  out.trailingSeparator = trailing;
  size_t keep = out.root == WindowsPath::Root::kUnc ? 2 : 0;  // server and share stay
  bool relative =
      out.root == WindowsPath::Root::kRelative || out.root == WindowsPath::Root::kDriveRelative;
  for (size_t i = 0; i < names.size(); ++i) {
    std::string name = names[i];
    bool last = i + 1 == names.size();
    if (i >= keep && name == ".") continue;
    if (i >= keep && name == "..") {
      if (out.parts.size() > keep && out.parts.back() != "..") {
        out.parts.pop_back();
      } else if (relative) {
        out.parts.push_back(name);
      }
      continue;
    }
    if (i >= keep) {
      if (last && !trailing) {
        while (!name.empty() && (EndsWithSingle(name, '.') || EndsWithSingle(name, ' ')))
          name.pop_back();
        if (name.empty()) {
          out.trailingSeparator = true;
          continue;
        }
      } else if (EndsWithSingle(name, '.')) {
        name.pop_back();
      }
    }
    out.parts.push_back(name);
  }
  // The trailing dots and spaces go from whatever name ends the folded path, also when the
  // last name given was a "." or ".." that fell away ("a..\." is "a", as Windows has it).
  if (!trailing && !names.empty() && (names.back() == "." || names.back() == "..") &&
      out.parts.size() > keep && out.parts.back() != "..") {
    std::string& name = out.parts.back();
    while (!name.empty() && (EndsWithSingle(name, '.') || EndsWithSingle(name, ' ')))
      name.pop_back();
    if (name.empty()) {
      out.parts.pop_back();
      out.trailingSeparator = true;
    }
  }
  return out;
}

std::string ComposeFullPath(char drive, const std::vector<std::string>& parts, bool trailing) {
  std::string out;
  if (drive != 0) {
    out.push_back(drive);
    out += ":\\";
  } else {
    out = "\\\\";
  }
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out.push_back('\\');
    out += parts[i];
  }
  if (trailing && !parts.empty()) out.push_back('\\');
  return out;
}

bool HasInvalidNameCharacter(const WindowsPath& path) {
  size_t skip = path.root == WindowsPath::Root::kUnc ? 2 : 0;
  for (size_t k = skip; k < path.parts.size(); ++k) {
    const std::string& name = path.parts[k];
    for (size_t i = 0; i < name.size(); ++i) {
      unsigned char c = static_cast<unsigned char>(name[i]);
      if (IsGbkLead(c) && i + 1 < name.size()) {
        ++i;
        continue;
      }
      if (c < 0x20 || c == '<' || c == '>' || c == ':' || c == '"' || c == '|' || c == '?' ||
          c == '*')
        return true;
    }
  }
  return false;
}

}  // namespace posix
