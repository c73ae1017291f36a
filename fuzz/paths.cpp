// The path helpers on arbitrary byte strings, each against a plain model written here from
// the rules (code page 936: a lead byte 0x81-0xFE followed by any byte but the terminator
// is one character):
// - split and compose give the path back; the last separator, the relative test and the
//   prefix test agree with the model;
// - the multibyte searches (_mbsstr, _mbschr, _mbsrchr) find what the model finds, never
//   inside a double-byte character;
// - full paths hold no "." or ".." components, are their own full path, and short buffers
//   get the size they need without being overrun;
// - the final-backslash rules and the prefixes CreateFolderTree tests and creates, in order
//   (after the whole path, where that ends the same way on a disk that is a tree),
//   with the last error of a failed creation left for the caller. For those the program is
//   linked with GetFileAttributesA and _mkdir wrapped (fuzz/CMakeLists.txt): a model disk
//   decided by the input answers them, so nothing is created.
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "archive/archive_path.h"
#include "fsutil/folder_tree.h"
#include "fuzz/fuzz_guard.h"
#include "fuzz/fuzz_scratch.h"
#include "platform/base/dbcs_text.h"
#include "platform/win32.h"

namespace {

using fuzz_scratch::Finding;

bool Lead(unsigned char c) { return c >= 0x81 && c <= 0xFE; }

// Offsets where characters start.
std::vector<size_t> Boundaries(const std::string& s) {
  std::vector<size_t> at;
  for (size_t i = 0; i < s.size();) {
    at.push_back(i);
    i += (Lead(static_cast<unsigned char>(s[i])) && i + 1 < s.size()) ? 2 : 1;
  }
  return at;
}

size_t ModelFind(const std::string& text, const std::string& what) {
  if (what.empty()) return 0;
  for (size_t i : Boundaries(text)) {
    if (text.compare(i, what.size(), what) == 0) return i;
  }
  return std::string::npos;
}

size_t ModelFindChar(const std::string& text, unsigned char c, bool last) {
  size_t found = std::string::npos;
  for (size_t i : Boundaries(text)) {
    const bool single = !(Lead(static_cast<unsigned char>(text[i])) && i + 1 < text.size());
    bool hit = single ? static_cast<unsigned char>(text[i]) == c
                      : c == ((static_cast<unsigned char>(text[i]) << 8) |
                              static_cast<unsigned char>(text[i + 1]));
    if (hit) {
      found = i;
      if (!last) break;
    }
  }
  return found;
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

size_t ModelLastSeparator(const std::string& s) {
  size_t found = std::string::npos;
  for (size_t i : Boundaries(s)) {
    if (IsSeparator(s[i])) found = i;
  }
  return found;
}

// ---- the final backslash ----

std::string ModelTrim(const std::string& s) {
  size_t keep = 0;
  for (size_t i : Boundaries(s)) {
    const bool dbcs = Lead(static_cast<unsigned char>(s[i])) && i + 1 < s.size();
    const char c = s[i];
    if (dbcs || !(c == ' ' || (c >= '\t' && c <= '\r'))) keep = i + (dbcs ? 2 : 1);
  }
  return s.substr(0, keep);
}

bool ModelEndsWithBackslash(const std::string& s) {
  size_t last = ModelFindChar(s, '\\', true);
  return last != std::string::npos && last + 1 == s.size();
}

// ---- CreateFolderTree over a model disk ----

// The path as CreateFolderTree takes it: trimmed, one final backslash dropped.
std::string ModelWhole(const std::string& path) {
  std::string rest = ModelTrim(path);
  if (ModelEndsWithBackslash(rest)) rest.pop_back();
  return rest;
}

// The levels the walk from the top tests, in order: everything up to a drive root or a "\\"
// is fixed, then each level ends before the next "\" after its first character.
std::vector<std::string> ModelLevels(const std::string& path) {
  std::vector<std::string> levels;
  std::string rest = ModelWhole(path);
  std::string built;
  size_t mark = ModelFind(rest, ":\\");
  if (mark == std::string::npos) mark = ModelFind(rest, "\\\\");
  if (mark != std::string::npos) {
    built = rest.substr(0, mark + 2);
    rest.erase(0, mark + 2);
  }
  for (;;) {
    size_t k = std::string::npos;
    if (rest.size() > 1) {
      for (size_t i : Boundaries(rest)) {
        if (i > 0 && rest[i] == '\\') {
          k = i;
          break;
        }
      }
    }
    const bool last = k == std::string::npos;
    if (last) k = rest.size();
    built += rest.substr(0, k);
    rest.erase(0, k);
    levels.push_back(built);
    if (last) return levels;
  }
}

// Whether the whole path may be tried first: no "\\", and after the first name no level
// that ends in a dot or a space (leading ".." levels aside).
bool ModelOnTheWay(const std::string& whole) {
  if (whole.empty() || ModelFind(whole, "\\\\") != std::string::npos) return false;
  std::vector<std::string> names(1);
  for (size_t i : Boundaries(whole)) {
    const bool dbcs = Lead(static_cast<unsigned char>(whole[i])) && i + 1 < whole.size();
    if (!dbcs && whole[i] == '\\') {
      names.emplace_back();
    } else {
      names.back() += whole.substr(i, dbcs ? 2 : 1);
    }
  }
  bool named = false;
  for (const std::string& n : names) {
    const bool folded = !n.empty() && (n.back() == '.' || n.back() == ' ');
    if (folded && (named || n != "..")) return false;
    named = named || !folded;
  }
  return true;
}

// A disk decided by the input: a level is listed by a hash of its path, and exists when it
// and every level above it are listed or were made, so the disk is a tree; a folder can be
// made only below an existing one.
struct ModelDisk {
  bool active = false;
  uint32_t seed = 0;
  std::vector<std::string> queried;  // GetFileAttributesA and _mkdir calls, in order
  std::set<std::string> made;
  DWORD failCode = 0;

  uint32_t Hash(const std::string& path) const {
    uint32_t h = 2166136261u ^ seed;
    for (unsigned char c : path) h = (h ^ c) * 16777619u;
    return h;
  }
  bool Listed(const std::string& path) const { return (Hash(path) & 3) != 0; }
  bool Exists(const std::string& path) const {
    for (const std::string& level : ModelLevels(path)) {
      if (!Listed(level) && made.count(level) == 0) return false;
    }
    return true;
  }
  bool ParentExists(const std::string& path) const {
    const std::vector<std::string> levels = ModelLevels(path);
    return levels.size() < 2 || Exists(levels[levels.size() - 2]);
  }
  bool MkdirFails(const std::string& path) const { return (Hash(path) & 0x1C) == 0; }
  // Makes the folder; false when it cannot be made.
  bool Make(const std::string& path) {
    if (!ParentExists(path) || MkdirFails(path)) return false;
    made.insert(path);
    return true;
  }
};

ModelDisk& Disk() {
  static ModelDisk disk;
  return disk;
}

struct Expected {
  std::vector<std::string> calls;
  bool result = true;
  DWORD error = 0;  // when the failure is not a creation's: a level too long (206)
};

Expected ModelCreateFolderTree(const std::string& path) {
  Expected e;
  ModelDisk& disk = Disk();
  // The whole path first, where that ends as the walk would.
  const std::string whole = ModelWhole(path);
  if (ModelOnTheWay(whole) && whole.size() < MAX_PATH) {
    e.calls.push_back("attr " + whole);
    if (disk.Exists(whole)) return e;
    e.calls.push_back("mkdir " + whole);
    if (disk.Make(whole)) return e;
  }
  for (const std::string& built : ModelLevels(path)) {
    // A level that the system's 260-byte buffers cannot hold is refused untested.
    if (built.size() >= MAX_PATH) {
      e.result = false;
      e.error = ERROR_FILENAME_EXCED_RANGE;
      return e;
    }
    e.calls.push_back("attr " + built);
    if (!disk.Exists(built)) {
      e.calls.push_back("mkdir " + built);
      if (!disk.Make(built)) {
        e.result = false;
        return e;
      }
    }
  }
  return e;
}

void CheckCreateFolderTree(const std::string& path, uint32_t seed) {
  ModelDisk& disk = Disk();
  disk.seed = seed;
  disk.made.clear();
  const Expected want = ModelCreateFolderTree(path);
  disk.queried.clear();
  disk.made.clear();
  disk.active = true;
  SetLastError(0);
  const bool got = CreateFolderTree(path.c_str());
  const DWORD error = GetLastError();
  disk.active = false;
  if (disk.queried != want.calls) Finding("CreateFolderTree tested or created other prefixes");
  if (got != want.result) Finding("CreateFolderTree result differs from the prefixes' outcome");
  if (!got && error != (want.error != 0 ? want.error : disk.failCode)) {
    Finding("CreateFolderTree lost the error of the failed creation");
  }
}

// ---- the other helpers ----

void CheckSplitCompose(const std::string& path) {
  PathParts parts;
  const bool split = SplitPath(path.c_str(), parts);
  if (split != (path.size() < MAX_PATH)) Finding("SplitPath length rule");
  if (!split) return;
  char out[MAX_PATH];
  if (!ComposePath(out, sizeof out, parts.drive, parts.folder, parts.baseName, parts.extension) ||
      path != out) {
    Finding("compose(split(path)) is not the path");
  }
  size_t sep = ModelLastSeparator(path);
  const char* last = LastSeparator(path.c_str());
  if ((sep == std::string::npos) != (last == nullptr) ||
      (last != nullptr && static_cast<size_t>(last - path.c_str()) != sep)) {
    Finding("LastSeparator differs from the model");
  }
  bool relative = !path.empty() && IsSeparator(path[0]) ? false : true;
  for (size_t i : Boundaries(path)) relative = relative && path[i] != ':';
  if (IsRelativePath(path.c_str()) != relative) Finding("IsRelativePath differs from the model");
  if (!PathStartsWith(path.c_str(), path.c_str())) Finding("a path does not start with itself");
  for (size_t i : Boundaries(path)) {
    if (!PathStartsWith(path.c_str(), path.substr(0, i).c_str()))
      Finding("PathStartsWith misses a prefix");
  }
  // A small output buffer is refused, never overrun.
  std::vector<char> small(path.size());
  if (!path.empty() && ComposePath(small.data(), small.size(), parts.drive, parts.folder,
                                   parts.baseName, parts.extension)) {
    Finding("ComposePath wrote more than its buffer holds");
  }
}

void CheckSearches(const std::string& text, const std::string& what) {
  const unsigned char* t = reinterpret_cast<const unsigned char*>(text.c_str());
  const unsigned char* found = _mbsstr(t, reinterpret_cast<const unsigned char*>(what.c_str()));
  size_t model = ModelFind(text, what);
  if ((found == nullptr) != (model == std::string::npos) ||
      (found != nullptr && static_cast<size_t>(found - t) != model)) {
    Finding("_mbsstr differs from the model");
  }
  for (unsigned int c : {static_cast<unsigned int>('\\'), static_cast<unsigned int>(':'),
                         what.empty() ? 0u : static_cast<unsigned char>(what[0])}) {
    if (c == 0) continue;
    const unsigned char* first = _mbschr(t, c);
    const unsigned char* last = _mbsrchr(t, c);
    size_t mf = ModelFindChar(text, static_cast<unsigned char>(c), false);
    size_t ml = ModelFindChar(text, static_cast<unsigned char>(c), true);
    if ((first == nullptr) != (mf == std::string::npos) ||
        (first != nullptr && static_cast<size_t>(first - t) != mf)) {
      Finding("_mbschr differs from the model");
    }
    if ((last == nullptr) != (ml == std::string::npos) ||
        (last != nullptr && static_cast<size_t>(last - t) != ml)) {
      Finding("_mbsrchr differs from the model");
    }
  }
  for (size_t i : Boundaries(text)) {
    const char* next = dbcs::NextChar(text.c_str() + i);
    const bool dbcs = Lead(static_cast<unsigned char>(text[i])) && i + 1 < text.size();
    if (static_cast<size_t>(next - text.c_str()) != i + (dbcs ? 2 : 1))
      Finding("dbcs::NextChar steps wrongly");
  }
}

// A name that ends in a dot or a space, other than "." and "..". Windows drops such dots
// one at a time, and a name of three dots turns into "..": full paths of such names are
// not settled by one pass, on Windows either.
bool HasDottedName(const std::string& path) {
  std::string name;
  auto dotted = [](const std::string& n) {
    return !n.empty() && n != "." && n != ".." && (n.back() == '.' || n.back() == ' ');
  };
  for (size_t i : Boundaries(path)) {
    const bool dbcs = Lead(static_cast<unsigned char>(path[i])) && i + 1 < path.size();
    if (!dbcs && IsSeparator(path[i])) {
      if (dotted(name)) return true;
      name.clear();
    } else {
      name += path.substr(i, dbcs ? 2 : 1);
    }
  }
  return dotted(name);
}

void CheckFullPath(const std::string& path) {
  char full[MAX_PATH];
  if (!GetFullPath(path.c_str(), full)) return;
  const std::string f = full;
  if (f.size() >= MAX_PATH) Finding("full path too long");
  if (!(f.size() >= 3 && f[1] == ':' && f[2] == '\\') && f.compare(0, 2, "\\\\") != 0) {
    Finding("full path without a drive or share: " + f);
  }
  // Names between separators, whole characters at a time (a trail byte may be 0x5C).
  std::vector<std::string> names(1);
  for (size_t i : Boundaries(f)) {
    const bool dbcs = Lead(static_cast<unsigned char>(f[i])) && i + 1 < f.size();
    if (!dbcs && f[i] == '\\') {
      names.emplace_back();
    } else {
      names.back() += f.substr(i, dbcs ? 2 : 1);
    }
  }
  // Windows drops one trailing dot of a folder name at a time ("a..\b" gives "a.\b"), so
  // only a path without such names is its own full path.
  bool settled = true;
  for (size_t k = 0; k < names.size(); ++k) {
    const std::string& part = names[k];
    // A share path keeps its server and share names as given ("\\srv\." stays).
    const bool serverOrShare = f.compare(0, 2, "\\\\") == 0 && (k == 2 || k == 3);
    if (!serverOrShare && (part == "." || part == "..")) {
      Finding("full path keeps a dot component: " + f);
    }
    if (k + 1 < names.size() && !part.empty() && (part.back() == '.' || part.back() == ' ')) {
      settled = false;
    }
  }
  char again[MAX_PATH];
  if (settled && !HasDottedName(path) && (!GetFullPath(full, again) || f != again)) {
    Finding("a full path is not its own full path: " + f);
  }
  // Short buffers: the size needed comes back and nothing past the buffer is written.
  for (DWORD n : {DWORD(0), DWORD(1), static_cast<DWORD>(f.size())}) {
    std::vector<char> buffer(n > 0 ? n : 1);
    DWORD need = GetFullPathNameA(path.c_str(), n, n > 0 ? buffer.data() : nullptr, nullptr);
    if (need != f.size() + 1) Finding("GetFullPathNameA gives the wrong size for a short buffer");
  }
}

void CheckTrailingBackslash(const std::string& path) {
  std::string added = path;
  AddTrailingBackslash(added);
  std::string want = ModelTrim(path);
  if (!want.empty() && !ModelEndsWithBackslash(want)) want += '\\';
  if (added != want) Finding("AddTrailingBackslash differs from the model");
  std::string removed = path;
  RemoveTrailingBackslash(removed);
  want = ModelTrim(path);
  if (ModelEndsWithBackslash(want)) want.pop_back();
  if (removed != want) Finding("RemoveTrailingBackslash differs from the model");
}

}  // namespace

extern "C" {
DWORD __real__Z18GetFileAttributesAPKc(const char* path);
int __real__Z6_mkdirPKc(const char* path);

DWORD __wrap__Z18GetFileAttributesAPKc(const char* path) {
  ModelDisk& disk = Disk();
  if (!disk.active) return __real__Z18GetFileAttributesAPKc(path);
  disk.queried.push_back(std::string("attr ") + path);
  return disk.Exists(path) ? FILE_ATTRIBUTE_DIRECTORY : INVALID_FILE_ATTRIBUTES;
}

int __wrap__Z6_mkdirPKc(const char* path) {
  ModelDisk& disk = Disk();
  if (!disk.active) return __real__Z6_mkdirPKc(path);
  disk.queried.push_back(std::string("mkdir ") + path);
  if (disk.Make(path)) return 0;
  disk.failCode = 3 + static_cast<DWORD>(disk.queried.size());
  SetLastError(disk.failCode);
  return -1;
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1024) return 0;
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t nul = input.find('\0');
  const std::string path = input.substr(0, nul);
  const std::string other = nul == std::string::npos ? std::string() : input.substr(nul + 1);
  const std::string what = other.substr(0, other.find('\0'));
  uint32_t seed = 0;
  for (unsigned char c : what) seed = seed * 131 + c;

  CheckSplitCompose(path);
  CheckSearches(path, what.empty() ? std::string("\\") : what);
  CheckFullPath(path);
  CheckTrailingBackslash(path);
  CheckCreateFolderTree(path, seed);
  return 0;
}
